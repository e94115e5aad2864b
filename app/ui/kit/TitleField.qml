import QtQuick
import QtQuick.Templates as T
import Kestrand.Kit as K

// The large borderless name field of a list, block or schedule. The caller
// owns its focus (focus / forceActiveFocus) and attaches its own actions.
T.TextField {
    id: field
    property real size: 26
    padding: 0
    color: K.Palette.textPrimary
    selectionColor: K.Palette.alpha(K.Palette.accent, 0.3)
    selectedTextColor: K.Palette.textPrimary
    placeholderTextColor: K.Palette.textTertiary
    font.weight: Font.Bold
    font.pointSize: size * 72 / (Screen.logicalPixelDensity > 0 ? Screen.logicalPixelDensity * 25.4 : 96)
    implicitHeight: contentHeight
    implicitWidth: 200

    K.Label {
        anchors.verticalCenter: parent.verticalCenter
        width: field.width
        visible: field.text === "" && field.preeditText === ""
        text: field.placeholderText
        size: field.size
        weight: Font.Bold
        color: field.placeholderTextColor
        elide: Text.ElideRight
    }
}
