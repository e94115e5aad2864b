import QtQuick
import Kestrand.Kit as K
import Kestrand.Lists

// A search box: the magnifying glass and a plain field.
Rectangle {
    id: box
    property string placeholder
    property string text
    readonly property alias field: input
    signal textEdited(string text)

    height: 36
    radius: 8
    color: K.Palette.controlFill
    border.width: input.activeFocus ? 1.5 : 1
    border.color: input.activeFocus ? K.Palette.focusBorder : K.Palette.controlBorder

    K.Symbol { id: glass; x: 12; anchors.verticalCenter: parent.verticalCenter; name: "magnifyingglass"; size: 12; color: K.Palette.textSecondary }
    TextInput {
        id: input
        objectName: box.objectName + "Input"
        anchors.left: glass.right
        anchors.leftMargin: 8
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        text: box.text
        color: K.Palette.textPrimary
        clip: true
        activeFocusOnTab: true
        font.pointSize: 13 * 72 / (Screen.logicalPixelDensity > 0 ? Screen.logicalPixelDensity * 25.4 : 96)
        onTextEdited: box.textEdited(text)
        K.Label {
            visible: input.text === ""
            text: box.placeholder
            size: 13
            color: K.Palette.textTertiary
        }
    }
}
