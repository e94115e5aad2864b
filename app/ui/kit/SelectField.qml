import QtQuick
import QtQuick.Templates as T
import Kestrand.Kit as K

// A field-looking button that opens the caller's popover (duration, time).
T.AbstractButton {
    id: control
    property string title
    property string symbol: "chevron.down"
    property bool isOpen: false
    property bool turnsSymbol: true
    // The title's digits in cells of equal width (a time such as "09:00").
    property bool tabularTitle: false

    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    // A field, not a push button: Return keeps the form's meaning.
    Accessible.role: Accessible.ComboBox
    implicitHeight: 44
    implicitWidth: titleLabel.implicitWidth + 26 + 8 + 11

    contentItem: Item {}
    background: Rectangle {
        radius: 9
        color: control.hovered ? K.Palette.hoverFill : K.Palette.controlFill
        border.width: 1
        border.color: control.isOpen || control.hovered ? K.Palette.controlBorderHover : K.Palette.controlBorder
    }
    K.Label {
        id: titleLabel
        anchors.left: parent.left
        anchors.leftMargin: 13
        anchors.right: glyph.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        visible: !control.tabularTitle
        text: control.title
        size: 14
        elide: Text.ElideRight
    }
    K.TabularLabel {
        objectName: "selectFieldTabularTitle"
        visible: control.tabularTitle
        x: 13
        anchors.verticalCenter: parent.verticalCenter
        text: control.title
        size: 14
    }
    K.Symbol {
        id: glyph
        anchors.right: parent.right
        anchors.rightMargin: 13
        anchors.verticalCenter: parent.verticalCenter
        name: control.symbol
        size: 11
        color: K.Palette.textSecondary
        rotation: control.turnsSymbol && control.isOpen ? 180 : 0
    }
    K.FocusRing { cornerRadius: 9 }
}
