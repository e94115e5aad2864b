import QtQuick
import Kestrand.Kit as K

// The lists a schedule can block, each a row with a check box; a click
// chooses or un-chooses it.
Rectangle {
    id: choice
    property var lists: []
    property int listCount: lists.length
    signal toggle(string id, bool chosen)

    implicitHeight: rows.implicitHeight + 2
    radius: 10
    color: K.Palette.surface
    border.width: 1
    border.color: K.Palette.cardBorder

    Column {
        id: rows
        x: 1
        y: 1
        width: parent.width - 2
        Repeater {
            model: choice.listCount
            delegate: K.HoverButton {
                required property int index
                readonly property var modelData: choice.lists[index] || ({})
                objectName: "listChoice_" + index
                width: rows.width
                height: 46
                cornerRadius: 9
                onClicked: choice.toggle(modelData.id, !modelData.chosen)
                Row {
                    x: 14
                    height: 46
                    spacing: 12
                    K.Checkbox { anchors.verticalCenter: parent.verticalCenter; isOn: modelData.chosen }
                    K.ListAvatar {
                        anchors.verticalCenter: parent.verticalCenter
                        size: 26
                        markSymbol: modelData.symbol
                        listColor: modelData.color
                    }
                    K.Label { anchors.verticalCenter: parent.verticalCenter; text: modelData.name; size: 14 }
                }
            }
        }
    }
}
