import QtQuick
import QtQuick.Templates as T
import Kestrand.Kit as K

// An on/off switch that shows `isOn` and only asks: a click emits flip()
// with the wanted value and leaves the shown state to whoever owns it.
T.AbstractButton {
    id: control
    property bool isOn: false
    signal flip(bool on)

    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    implicitWidth: 38
    implicitHeight: 22
    onClicked: flip(!isOn)

    contentItem: Item {}
    background: Rectangle {
        radius: height / 2
        opacity: control.enabled ? 1 : 0.5
        color: control.isOn ? K.Palette.accent : K.Palette.track
        Rectangle {
            width: 18
            height: 18
            radius: 9
            y: 2
            x: control.isOn ? parent.width - width - 2 : 2
            color: "white"
        }
    }
    K.FocusRing { cornerRadius: 11 }
    K.ReturnPress { button: control }
}
