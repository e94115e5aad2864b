import QtQuick
import Kestrand.Kit as K

// A check box for display: the row that holds it toggles the value. It
// tracks the pointer itself so its hover look follows the row under it.
Item {
    id: box
    property bool isOn: false
    readonly property bool hovered: hover.hovered
    implicitWidth: 22
    implicitHeight: 22

    HoverHandler { id: hover }
    Rectangle {
        objectName: "checkboxShape"
        anchors.fill: parent
        radius: 6
        color: box.isOn ? (box.hovered ? K.Palette.accentHover : K.Palette.accent)
                        : (box.hovered ? K.Palette.accentWash : K.Palette.controlFill)
        border.width: box.isOn ? 0 : 1
        border.color: box.hovered ? K.Palette.alpha(K.Palette.accent, 0.6) : K.Palette.controlBorder
    }
    K.Symbol {
        anchors.centerIn: parent
        visible: box.isOn
        name: "checkmark"
        size: 11
        color: "white"
    }
}
