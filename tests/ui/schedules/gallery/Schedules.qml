import QtQuick
import Kestrand.Kit as K
import Kestrand.Fixtures
import Kestrand.Schedules

// The Schedules screen: empty with templates, cards (one locked), cards
// with more times than their line holds, the
// editor of a hard template, and the placeholder without a plan.
Item {
    id: page
    property string fixtureName: "schedules"
    property var variants: [
        { name: "empty", texts: ["Block on autopilot", "Workday", "Wind down", "Weekend detox", "Social networks · hard"],
          setup: function (state, root) { root.fixture.schedules = [] } },
        { name: "cards", texts: ["Deep work", "Locked until 17:00", "Evenings", "Edit", "No lists", "+ New schedule"],
          setup: function (state, root) { root.fixture.schedules = root.someSchedules } },
        { name: "cards-many-times", texts: ["Breaks", "Edit", "Locked until 17:30"],
          setup: function (state, root) {
              const many = [[480, 510], [600, 630], [720, 780], [900, 930], [1020, 1050], [1140, 1170], [1260, 1290]]
              root.fixture.schedules = [
                  { name: "Breaks", days: [1, 2, 3, 4, 5], ranges: many, hard: false, isOn: true, lists: [1] },
                  { name: "Meetings", days: [1, 2, 3, 4, 5], ranges: [[540, 1050]].concat(many), hard: true, isOn: true, lists: [0] }
              ]
          } },
        { name: "editor", texts: ["Wind down", "Ends the next day", "Every day · 9h a day", "Save schedule", "YOUR WEEK"],
          setup: function (state, root) { root.fixture.schedules = []; root.view.model.chooseTemplate(1) } },
        { name: "editor-locked", texts: ["Hard lock runs until 17:00. You can change this schedule after that.", "Save changes"],
          setup: function (state, root) {
              root.fixture.schedules = root.someSchedules
              root.view.model.edit(root.view.model.cards[0].id)
          } },
        { name: "unavailable", texts: ["Kestrand cannot show your blocks"],
          setup: function (state, root) { root.fixture.hasPlan = false } }
    ]
    readonly property var someSchedules: [
        { name: "Deep work", days: [1, 2, 3, 4, 5], ranges: [[540, 1020]], hard: true, isOn: true, lists: [0, 2] },
        { name: "Evenings", days: [1, 2, 3, 4, 5, 6, 7], ranges: [[1320, 420]], hard: false, isOn: false, lists: [0] },
        { name: "", days: [6], ranges: [[480, 480], [1435, 0]], hard: false, isOn: true, lists: [] }
    ]
    property alias fixture: fixture
    property alias view: view

    ScheduleFixture {
        id: fixture
        zone: "Europe/Berlin"
        now: "2026-12-14T10:00:00"
    }
    SchedulesView {
        id: view
        anchors.fill: parent
        daemonStatus: "notRunning"
    }
}
