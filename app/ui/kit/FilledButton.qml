import QtQuick
import QtQuick.Templates as T
import Kestrand.Kit as K

// The filled accent button: the main action of a form, dialog or card.
// size: "small", "medium" or "large"; fillsWidth spans the container.
T.AbstractButton {
    id: control
    property string size: "medium"
    property bool fillsWidth: false
    property string symbol: ""
    readonly property var metrics: K.ButtonMetrics.of(size)

    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    implicitWidth: label.implicitWidth + 2 * metrics.padding
    width: fillsWidth && parent ? parent.width : implicitWidth
    implicitHeight: metrics.height

    contentItem: Item {}
    background: Rectangle {
        radius: control.metrics.radius
        color: !control.enabled ? K.Palette.alpha(K.Palette.accent, 0.45)
             : control.pressed ? K.Palette.alpha(K.Palette.accentHover, 0.9)
             : control.hovered ? K.Palette.accentHover
             : K.Palette.accent
    }
    K.ButtonLabel {
        id: label
        anchors.centerIn: parent
        text: control.text
        symbol: control.symbol
        size: control.metrics.fontSize
        color: "white"
    }
    K.FocusRing { cornerRadius: control.metrics.radius }
    K.ReturnPress { button: control }
}
