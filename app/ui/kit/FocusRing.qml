import QtQuick
import Kestrand.Kit as K

// The app's own focus ring: shown only while the control has keyboard focus
// and the keyboard is in use. It is drawn outside the control's shape with a
// gap, so it shows on a filled accent button too (whose fill has the ring's
// colour) and does not grow the control's layout size.
Rectangle {
    id: ring
    property Item control: parent
    property real cornerRadius: 8
    readonly property real gap: 1

    anchors.fill: control
    anchors.margins: -(gap + border.width)
    radius: cornerRadius + gap + border.width
    color: "transparent"
    border.width: 2
    border.color: K.Palette.accentBright
    visible: control !== null && control.activeFocus && K.KeyboardUse.isActive
    z: 100
}
