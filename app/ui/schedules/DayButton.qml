import QtQuick
import QtQuick.Templates as T
import Kestrand.Kit as K

// One weekday of the editor: its letter in a circle, filled while chosen.
T.AbstractButton {
    id: control
    property string letter
    property bool isChosen: false

    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    implicitWidth: 40
    implicitHeight: 40

    contentItem: Item {}
    background: Rectangle {
        radius: 20
        color: control.isChosen ? (control.hovered ? K.Palette.accentHover : K.Palette.accent)
                                : (control.hovered ? K.Palette.accentWash : K.Palette.controlFill)
        border.width: control.isChosen ? 0 : 1
        border.color: control.hovered ? K.Palette.alpha(K.Palette.accent, 0.6) : K.Palette.controlBorder
    }
    K.Label {
        anchors.centerIn: parent
        text: control.letter
        size: 14
        weight: Font.DemiBold
        color: control.isChosen ? "white" : K.Palette.controlText
    }
    K.FocusRing { cornerRadius: 20 }
    K.ReturnPress { button: control }
}
