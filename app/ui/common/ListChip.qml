import QtQuick
import Kestrand.Kit as K
import Kestrand.Common

// A list's compact token on block and schedule cards.
Rectangle {
    id: chip
    property var list
    implicitWidth: row.implicitWidth + 16
    implicitHeight: 32
    width: implicitWidth
    height: implicitHeight
    radius: 9
    color: K.Palette.surface
    border.width: 1
    border.color: K.Palette.cardBorder

    Row {
        id: row
        x: 5
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8
        K.ListAvatar {
            size: 22
            markSymbol: chip.list && chip.list.markIsSymbol === true ? chip.list.markText : (chip.list && chip.list.symbol ? chip.list.symbol : "")
            listColor: chip.list ? chip.list.color : "teal"
        }
        K.Label {
            anchors.verticalCenter: parent.verticalCenter
            text: CommonTexts.choiceName(chip.list)
            size: 13
            weight: Font.DemiBold
            maximumLineCount: 1
        }
    }
}
