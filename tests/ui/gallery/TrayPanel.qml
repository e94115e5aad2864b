import QtQuick
import Kestrand.Kit as K
import Kestrand.Shell

// The tray panel's content at its own size.
Item {
    property string fixtureName: "tray-panel"
    property size fixtureSize: Qt.size(300, 160)
    property var variants: [
        { name: "idle", texts: ["Open Kestrand"] },
        { name: "working", texts: ["Open Kestrand"], setup: function (state) { state.protectionLevel = "working" } }
    ]
    TrayPanelContent { anchors.fill: parent }
}
