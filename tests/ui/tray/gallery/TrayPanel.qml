import QtQuick
import Kestrand.Kit as K
import Kestrand.Tray
import "../../support/Fixtures.js" as F

// The tray panel: running items, nothing running, no plan, a warning.
Rectangle {
    id: page
    property string fixtureName: "tray"
    property size fixtureSize: Qt.size(340, 560)
    color: K.Palette.pageBackground
    property var variants: [
        { name: "running", texts: ["2 blocks active", "Morning focus", "1h 30m remaining", "Soft lock · You can end it in the app",
                                   "Evening quiet", "No end", "Hard lock · No in-app off switch", "Deep work", "3 websites · 1 app"],
          setup: function (state, root) {
              const now = new Date()
              state.lists = F.lists()
              state.hasPlan = true
              state.filter.status = "on"
              state.daemon.status = "connected"
              state.daemon.filterHealth = "enforcing"
              state.blocks = [
                  F.block("A1B2C3D4-0000-4000-8000-000000000001", "Morning focus", "soft", 1770, F.timed(2, "hours"), [F.social, F.deepWork], now),
                  F.block("A1B2C3D4-0000-4000-8000-000000000002", "Evening quiet", "hard", 7200, F.forever(), [F.gambling], now)
              ]
          } },
        { name: "long-names", texts: ["Block active", "3 websites · 1 app"],
          setup: function (state, root) {
              const now = new Date()
              const lists = F.lists()
              lists.push(F.list(F.unnamed, "Long name ".repeat(8).trim() + "!", "indigo", "", ["a.com"], [], { markText: "LN" }))
              state.lists = lists
              state.hasPlan = true
              state.filter.status = "on"
              state.daemon.status = "connected"
              state.daemon.filterHealth = "enforcing"
              state.blocks = [F.block("A1B2C3D4-0000-4000-8000-000000000001", "A block whose name is long enough to reach past the panel's edge",
                                      "soft", 60, F.forever(), [F.unnamed, F.deepWork], now)]
          } },
        { name: "idle", texts: ["Nothing is blocked right now", "Start a block in Kestrand.", "Open Kestrand", "Quit"],
          setup: function (state, root) {
              state.hasPlan = true
              state.filter.status = "on"
              state.daemon.status = "connected"
          } },
        { name: "no-plan", texts: ["Kestrand cannot show your blocks", "The background service cannot report its plan.",
                                   "Blocking isn’t working. Open Kestrand to fix it."],
          setup: function (state, root) { state.filter.status = "off"; state.daemon.status = "notRunning" } },
        { name: "behind", texts: ["The filter is behind your plan. Open Kestrand to see more."],
          setup: function (state, root) {
              state.hasPlan = true
              state.filter.status = "on"
              state.daemon.status = "connected"
              state.daemon.filterHealth = "behind"
          } }
    ]
    MenuBarPanel { objectName: "panel" }
}
