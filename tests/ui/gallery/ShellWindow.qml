import QtQuick
import Kestrand.Kit as K
import Kestrand.Fixtures
import Kestrand.Shell
import "../support/Fixtures.js" as F

// The main window's content in the states the shell itself shows: the
// protection footer's levels, a refused command, a service that does not
// answer or lost its plan, a setup banner, Settings (no strip), and the
// dialog layers. Where the service answers, it reports a plan with two
// running blocks, so the Blocks screen shows its cards inside the shell.
Item {
    id: fixture
    property string fixtureName: "window"
    property size fixtureSize: Qt.size(1000, 640)
    readonly property var sections: ["Your blocks", "Lists", "Schedules", "Settings"]
    // The plan of a service that answers: two blocks over the fixture lists.
    function withPlan(state) {
        const now = new Date()
        state.lists = F.lists()
        state.hasPlan = true
        state.daemon.status = "connected"
        state.filter.status = "on"
        state.daemon.filterHealth = "enforcing"
        state.blockedSites = 8
        state.blockedApps = 1
        state.blocks = [
            F.block("A1B2C3D4-0000-4000-8000-000000000001", "Morning focus", "soft", 1770, F.timed(2, "hours"), [F.social, F.deepWork], now),
            F.block("A1B2C3D4-0000-4000-8000-000000000002", "Evening quiet", "hard", 7200, F.forever(), [F.gambling], now)
        ]
    }
    property var variants: [
        { name: "checking", texts: sections.concat(["Checking protection…"]) },
        { name: "working", texts: ["Blocking works", "2 blocks running", "Morning focus", "Evening quiet", "End early…"],
          setup: function (state, root) { root.withPlan(state); state.protectionLevel = "working" } },
        { name: "refused", texts: ["This block runs already.", "OK", "Morning focus"],
          setup: function (state, root) {
              root.withPlan(state)
              state.protectionLevel = "working"
              state.commandFailure = "This block runs already."
          } },
        { name: "setup-banner", texts: ["Website blocking is off. Turn on the Kestrand filter.", "Details", "Turn on",
                                        "Blocking isn’t working", "Morning focus"],
          setup: function (state, root) {
              root.withPlan(state)
              state.filter.status = "off"
              root.services.filterStatus = "off"
              state.protectionLevel = "notWorking"
          } },
        { name: "no-answer", texts: ["The background service does not answer, so Kestrand cannot make this change.", "Blocking isn’t working"],
          setup: function (state, root) {
              state.protectionLevel = "notWorking"
              state.daemon.status = "notRunning"
              state.commandFailure = "The background service does not answer, so Kestrand cannot make this change."
          } },
        { name: "damaged", texts: ["Kestrand lost its saved plan"],
          setup: function (state, root) { state.protectionLevel = "planLost"; state.daemon.status = "damaged" } },
        { name: "filter-unreachable", texts: ["Kestrand can’t reach the filter"],
          setup: function (state, root) { root.withPlan(state); state.protectionLevel = "filterUnreachable" } },
        { name: "settings-no-strip", texts: ["Settings"],
          setup: function (state, root) { state.commandFailure = "This block runs already."; root.view.selection = "settings" } },
        { name: "confirmation", texts: ["End “Deep work” now?", "End block", "Keep blocking"],
          setup: function (state, root) {
              root.withPlan(state)
              state.protectionLevel = "working"
              state.ask("End “Deep work” now?", "The websites and apps of this block open again.", "End block", "Keep blocking")
          } },
        { name: "add-to-list", texts: [],
          setup: function (state, root) { state.listTakingEntries = "social" } },
        { name: "setup-over-confirmation", texts: [],
          setup: function (state, root) {
              state.ask("Delete “Workday”?", "The schedule is removed.", "Delete schedule", "Keep schedule")
              state.isShowingSetup = true
          } }
    ]
    readonly property Item view: viewLoader.item
    property alias services: services

    // The services the setup banners and Settings read: all well unless a
    // variant says otherwise.
    SettingsFixture { id: services; now: "2026-12-14T10:00:00" }
    // Only the pictures show the window: the gallery's first instance, which
    // it reads the variants from, has none, so that nothing of it follows
    // the fake state into the pictures (such as a setup dialog holding the
    // services of a picture that is gone).
    Loader {
        id: viewLoader
        anchors.fill: parent
        active: fixture.parent !== null
        sourceComponent: ContentView {}
    }
}
