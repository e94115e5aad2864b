import QtQuick
import Kestrand.Kit as K

// The bar of buttons at the bottom of a form: leading items, a gap, trailing
// items. Without formWidth the row keeps the readable width (at most 860,
// centred); with it, the row is at most formWidth wide at the leading side.
Rectangle {
    id: bar
    property real formWidth: -1
    property alias leading: leadingRow.data
    property alias trailing: trailingRow.data
    // The room the leading items have before the trailing ones (with the
    // gap between them): a long leading text takes this width and elides.
    readonly property real leadingWidth: Math.max(0, row.width - trailingRow.width - (trailingRow.width > 0 ? leadingRow.spacing : 0))

    implicitHeight: 72
    height: 72
    color: K.Palette.pageBackground

    Item {
        id: row
        readonly property real available: bar.width - 64
        width: bar.formWidth > 0 ? Math.min(bar.formWidth, available) : Math.min(860, available)
        x: bar.formWidth > 0 ? 32 : 32 + (available - width) / 2
        height: parent.height
        Row {
            id: leadingRow
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            spacing: 16
        }
        Row {
            id: trailingRow
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            spacing: 16
        }
    }
    Rectangle {
        anchors.top: parent.top
        width: parent.width
        height: 1
        color: K.Palette.divider
    }
}
