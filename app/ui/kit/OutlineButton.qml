import QtQuick
import QtQuick.Templates as T
import Kestrand.Kit as K

// The outlined button for secondary actions (cancel, back, edit); accented
// for a secondary action that still leads somewhere.
T.AbstractButton {
    id: control
    property string size: "medium"
    property bool isAccented: false
    property string symbol: ""
    readonly property var metrics: K.ButtonMetrics.of(size)
    readonly property bool lit: hovered || pressed

    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    implicitWidth: label.implicitWidth + 2 * metrics.padding
    implicitHeight: metrics.height
    opacity: enabled ? 1 : 0.5

    contentItem: Item {}
    background: Rectangle {
        radius: control.metrics.radius
        color: control.isAccented ? (control.lit ? K.Palette.softBadgeFill : K.Palette.accentWash)
                                  : (control.lit ? K.Palette.mutedFill : K.Palette.surface)
        border.width: 1
        border.color: control.isAccented ? K.Palette.alpha(K.Palette.accent, control.hovered ? 0.75 : 0.45)
                                         : (control.hovered ? K.Palette.controlBorderHover : K.Palette.controlBorder)
    }
    K.ButtonLabel {
        id: label
        anchors.centerIn: parent
        text: control.text
        symbol: control.symbol
        size: control.metrics.fontSize
        color: control.isAccented ? K.Palette.accent : K.Palette.textPrimary
    }
    K.FocusRing { cornerRadius: control.metrics.radius }
    K.ReturnPress { button: control }
}
