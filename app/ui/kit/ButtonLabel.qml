import QtQuick
import Kestrand.Kit as K

// A button's title, with an optional symbol before it, in one font and colour.
Row {
    id: row
    property alias text: title.text
    property string symbol: ""
    property real size: 13.5
    property color color: K.Palette.textPrimary
    spacing: 6

    K.Symbol {
        visible: row.symbol !== ""
        name: row.symbol
        size: row.size
        color: row.color
        anchors.verticalCenter: parent.verticalCenter
    }
    K.Label {
        id: title
        size: row.size
        weight: Font.DemiBold
        color: row.color
        anchors.verticalCenter: parent.verticalCenter
    }
}
