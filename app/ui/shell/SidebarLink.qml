import QtQuick
import QtQuick.Templates as T
import Kestrand.Kit as K

// One section link of the sidebar: symbol and title over the whole row.
T.AbstractButton {
    id: link
    property string title
    property string symbol
    property bool isSelected: false

    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    implicitHeight: 38
    Accessible.name: title

    contentItem: Item {}
    background: Rectangle {
        radius: 7
        color: link.isSelected ? K.Palette.accentTint
             : link.hovered ? K.Palette.alpha(K.Palette.accentTint, 0.45)
             : "transparent"
    }
    Row {
        x: 10
        anchors.verticalCenter: parent.verticalCenter
        spacing: 9
        Item {
            width: 18
            height: 18
            anchors.verticalCenter: parent.verticalCenter
            K.Symbol {
                anchors.centerIn: parent
                name: link.symbol
                size: 15
                color: link.isSelected ? K.Palette.accentBright : K.Palette.icon
            }
        }
        K.Label {
            anchors.verticalCenter: parent.verticalCenter
            text: link.title
            size: 14
            weight: link.isSelected ? Font.DemiBold : Font.Normal
            color: link.isSelected ? K.Palette.accentText : K.Palette.controlText
        }
    }
    K.FocusRing { cornerRadius: 7 }
    K.ReturnPress { button: link }
}
