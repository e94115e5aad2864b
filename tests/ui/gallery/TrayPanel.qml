import QtQuick
import Kestrand.Kit as K
import Kestrand.Shell
import "../support/Fixtures.js" as F

// The tray panel's content at its own size: before the service answers,
// and while blocking works (a plan with one running block).
Item {
    property string fixtureName: "tray-panel"
    property size fixtureSize: Qt.size(300, 250)
    property var variants: [
        { name: "idle", texts: ["Open Kestrand"] },
        { name: "working", texts: ["Block active", "Morning focus", "1h 30m remaining", "Social networks", "Open Kestrand"],
          setup: function (state) {
              const now = new Date()
              state.lists = F.lists()
              state.hasPlan = true
              state.daemon.status = "connected"
              state.filter.status = "on"
              state.daemon.filterHealth = "enforcing"
              state.protectionLevel = "working"
              state.blocks = [F.block("A1B2C3D4-0000-4000-8000-000000000001", "Morning focus", "soft", 1770,
                                      F.timed(2, "hours"), [F.social], now)]
          } }
    ]
    TrayPanelContent { anchors.fill: parent }
}
