import QtQuick
import Kestrand.Kit as K

// What the Blocks and Schedules screens show while the service cannot
// report its plan. Empty while there is no answer yet ("unknown"); the same
// texts for every other status: the screens decide when to show it.
Item {
    id: view
    property string status: "unknown"

    Column {
        visible: view.status !== "unknown"
        anchors.centerIn: parent
        anchors.verticalCenterOffset: -20
        width: Math.min(460, view.width)
        K.EmptyStateIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            symbol: "exclamationmark.shield"
        }
        Item { width: 1; height: 20 }
        K.Label {
            objectName: "planUnavailableTitle"
            anchors.horizontalCenter: parent.horizontalCenter
            text: qsTr("Kestrand cannot show your blocks")
            size: 20
            weight: Font.Bold
        }
        Item { width: 1; height: 7 }
        K.Label {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: qsTr("The background service cannot report its plan. Blocks from before can still hold. You cannot start or change a block until the service answers.")
            size: 13.5
            color: K.Palette.textSecondary
        }
    }
}
