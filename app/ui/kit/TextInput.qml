import QtQuick
import QtQuick.Templates as T
import Kestrand.Kit as K

// Single-line text with a placeholder; its border is its focus look (no ring).
T.TextField {
    id: field
    implicitHeight: 44
    implicitWidth: 200
    leftPadding: 13
    rightPadding: 13
    verticalAlignment: TextInput.AlignVCenter
    color: K.Palette.textPrimary
    selectionColor: K.Palette.alpha(K.Palette.accent, 0.3)
    selectedTextColor: K.Palette.textPrimary
    placeholderTextColor: K.Palette.textTertiary
    font.pointSize: 14 * 72 / (Screen.logicalPixelDensity > 0 ? Screen.logicalPixelDensity * 25.4 : 96)

    K.Label {
        x: field.leftPadding
        anchors.verticalCenter: parent.verticalCenter
        width: field.width - field.leftPadding - field.rightPadding
        visible: field.text === "" && field.preeditText === ""
        text: field.placeholderText
        size: 14
        color: field.placeholderTextColor
        elide: Text.ElideRight
    }
    background: Rectangle {
        radius: 9
        color: K.Palette.controlFill
        border.width: field.activeFocus ? 1.5 : 1
        border.color: field.activeFocus ? K.Palette.focusBorder : K.Palette.controlBorder
    }
}
