import QtQuick
import QtTest
import Kestrand.Kit as K
import Kestrand.Fixtures
import Kestrand.Schedules

// The lock mode of the editor follows the schedule it shows: a hard lock
// chosen on one schedule does not stay chosen on the next, and Save stores
// what the field shows, asking first when that is a hard lock.
Item {
    id: root
    width: 1000
    height: 1000

    Component {
        id: screenComponent
        Item {
            anchors.fill: parent
            property alias fixture: fixture
            ScheduleFixture {
                id: fixture
                zone: "Europe/Berlin"
                now: "2026-12-14T10:00:00"
                schedules: [
                    { name: "Mornings", days: [1, 2, 3], ranges: [[360, 480]], hard: false, isOn: true, lists: [0] },
                    { name: "Evenings", days: [1], ranges: [[1200, 1260]], hard: false, isOn: true, lists: [0] }
                ]
            }
            SchedulesView { anchors.fill: parent }
        }
    }

    TestCase {
        name: "LockChoice"
        when: windowShown

        function click(within, name) {
            const item = findChild(within, name)
            verify(item, name)
            verify(item.visible, name + " is visible")
            mouseClick(item)
            return item
        }
        function edit(screen, index) {
            click(findChild(screen, "scheduleCard_" + index), "editScheduleButton")
            waitForRendering(screen)
        }
        function shownLock(screen) {
            const soft = findChild(screen, "lockMode_soft").isChosen
            const hard = findChild(screen, "lockMode_hard").isChosen
            verify(soft !== hard, "exactly one lock mode is chosen")
            return hard ? "hard" : "soft"
        }

        function test_lock_follows_the_schedule_shown() {
            const screen = createTemporaryObject(screenComponent, root)
            waitForRendering(screen)
            edit(screen, 0)
            compare(shownLock(screen), "soft")
            click(screen, "lockMode_hard")
            compare(shownLock(screen), "hard")
            click(screen, "sectionBackButton")
            compare(screen.fixture.sent, [], "going back saves nothing")

            edit(screen, 1)
            compare(findChild(screen, "scheduleNameField").text, "Evenings")
            compare(shownLock(screen), "soft", "the soft schedule shows its own lock")
            click(screen, "saveScheduleButton")
            compare(screen.fixture.questionTitle, "", "a soft save asks nothing")
            compare(screen.fixture.sent, ["save Evenings"])
            screen.fixture.reply(true)
            compare(screen.fixture.savedLock("Evenings"), "soft")
            waitForRendering(screen)

            // Hard shown, hard stored, after the question.
            edit(screen, 1)
            compare(shownLock(screen), "soft")
            click(screen, "lockMode_hard")
            compare(shownLock(screen), "hard")
            click(screen, "saveScheduleButton")
            compare(screen.fixture.questionTitle, "Save with a hard lock?")
            screen.fixture.confirm()
            compare(screen.fixture.sent, ["save Evenings", "save Evenings"])
            screen.fixture.reply(true)
            compare(screen.fixture.savedLock("Evenings"), "hard")
            compare(screen.fixture.savedLock("Mornings"), "soft", "the first schedule keeps its soft lock")
        }
    }
}
