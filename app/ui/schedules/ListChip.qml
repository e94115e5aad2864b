import QtQuick
import Kestrand.Kit as K

// A list's compact token on a schedule card: its badge and name.
Rectangle {
    property var list: ({})
    implicitWidth: chipRow.implicitWidth + 14
    width: implicitWidth
    height: 26
    radius: 13
    color: K.Palette.neutralFill

    Row {
        id: chipRow
        anchors.centerIn: parent
        spacing: 6
        K.ListAvatar {
            anchors.verticalCenter: parent.verticalCenter
            size: 18
            markSymbol: parent.parent.list.symbol || ""
            listColor: parent.parent.list.color || "teal"
        }
        K.Label {
            anchors.verticalCenter: parent.verticalCenter
            text: parent.parent.list.name || ""
            size: 12.5
            weight: Font.Medium
        }
    }
}
