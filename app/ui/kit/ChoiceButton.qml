import QtQuick
import QtQuick.Templates as T
import Kestrand.Kit as K

// One option of a group (soft or hard lock, a template): a full-width row
// with a radio mark. Clicking emits choose().
T.AbstractButton {
    id: control
    property string title
    property string symbol
    property bool isChosen: false
    signal choose()

    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    implicitHeight: 44
    implicitWidth: row.implicitWidth + 26
    onClicked: choose()

    readonly property color tint: isChosen ? K.Palette.accent : K.Palette.controlText
    contentItem: Item {}
    background: Rectangle {
        radius: 9
        color: control.isChosen ? K.Palette.alpha(K.Palette.softBadgeFill, control.hovered ? 0.75 : 0.5)
                                : (control.hovered ? K.Palette.hoverFill : K.Palette.controlFill)
        border.width: control.isChosen ? 1.5 : 1
        border.color: control.isChosen ? K.Palette.alpha(K.Palette.accent, control.hovered ? 0.9 : 0.7)
                                       : (control.hovered ? K.Palette.controlBorderHover : K.Palette.controlBorder)
    }
    Row {
        id: row
        anchors.left: parent.left
        anchors.leftMargin: 13
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8
        K.Symbol { objectName: "choiceSymbol"; name: control.symbol; size: 13; color: control.tint; anchors.verticalCenter: parent.verticalCenter }
        K.Label {
            objectName: "choiceTitle"
            text: control.title
            size: 14
            weight: Font.DemiBold
            color: control.tint
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    K.Symbol {
        objectName: "choiceMark"
        anchors.right: parent.right
        anchors.rightMargin: 13
        anchors.verticalCenter: parent.verticalCenter
        name: control.isChosen ? "largecircle.fill.circle" : "circle"
        size: 13
        color: control.tint
    }
    K.FocusRing { cornerRadius: 9 }
    K.ReturnPress { button: control }
}
