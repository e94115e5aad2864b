import QtQuick
import Kestrand.Kit as K
import Kestrand.Shell

// The main window's content in the states the shell itself shows: the
// protection footer's levels, a refused command, a service that does not
// answer or lost its plan, Settings (no strip), and the dialog layers.
Item {
    id: fixture
    property string fixtureName: "window"
    property size fixtureSize: Qt.size(1000, 640)
    readonly property var sections: ["Your blocks", "Lists", "Schedules", "Settings"]
    property var variants: [
        { name: "checking", texts: sections.concat(["Checking protection…"]) },
        { name: "working", texts: ["Blocking works"],
          setup: function (state) { state.protectionLevel = "working" } },
        { name: "refused", texts: ["This block runs already.", "OK"],
          setup: function (state) { state.protectionLevel = "working"; state.commandFailure = "This block runs already." } },
        { name: "no-answer", texts: ["The background service does not answer, so Kestrand cannot make this change.", "Blocking isn’t working"],
          setup: function (state) {
              state.protectionLevel = "notWorking"
              state.daemon.status = "notRunning"
              state.commandFailure = "The background service does not answer, so Kestrand cannot make this change."
          } },
        { name: "damaged", texts: ["Kestrand lost its saved plan"],
          setup: function (state) { state.protectionLevel = "planLost"; state.daemon.status = "damaged" } },
        { name: "filter-unreachable", texts: ["Kestrand can’t reach the filter"],
          setup: function (state) { state.protectionLevel = "filterUnreachable" } },
        { name: "settings-no-strip", texts: ["Settings"],
          setup: function (state, root) { state.commandFailure = "This block runs already."; root.view.selection = "settings" } },
        { name: "confirmation", texts: ["End “Deep work” now?", "End block", "Keep blocking"],
          setup: function (state) {
              state.protectionLevel = "working"
              state.ask("End “Deep work” now?", "The websites and apps of this block open again.", "End block", "Keep blocking")
          } },
        { name: "add-to-list", texts: [],
          setup: function (state) { state.listTakingEntries = "social" } },
        { name: "setup-over-confirmation", texts: [],
          setup: function (state) {
              state.ask("Delete “Workday”?", "The schedule is removed.", "Delete schedule", "Keep schedule")
              state.isShowingSetup = true
          } }
    ]
    property alias view: view

    ContentView { id: view; anchors.fill: parent }
}
