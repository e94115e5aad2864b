import QtQuick
import Kestrand.Kit as K

// A row of a Settings card: title and optional detail, then trailing items.
Item {
    id: row
    property string title
    property string detail
    property alias trailing: trailingRow.data
    width: parent ? parent.width : 0
    implicitHeight: Math.max(50, Math.max(texts.implicitHeight, trailingRow.implicitHeight) + 24)
    height: implicitHeight

    Column {
        id: texts
        x: 20
        anchors.verticalCenter: parent.verticalCenter
        width: Math.max(0, trailingRow.x - 16 - x)
        spacing: 3
        K.Label { objectName: "settingsRowTitle"; width: parent.width; text: row.title; size: 14; wrapMode: Text.WordWrap }
        K.Label {
            objectName: "settingsRowDetail"
            visible: row.detail !== ""
            width: parent.width
            text: row.detail
            size: 12.5
            color: K.Palette.textSecondary
            wrapMode: Text.WordWrap
        }
    }
    Row {
        id: trailingRow
        anchors.right: parent.right
        anchors.rightMargin: 20
        anchors.verticalCenter: parent.verticalCenter
        spacing: 12
    }
}
