import QtQuick
import Kestrand.Kit as K

// A rounded card of the Settings screen; its rows stack without spacing.
Item {
    id: card
    property color border: K.Palette.cardBorder
    default property alias content: rows.data
    implicitHeight: rows.implicitHeight
    height: implicitHeight

    Rectangle {
        anchors.fill: parent
        radius: 14
        color: K.Palette.surface
    }
    Column {
        id: rows
        width: card.width
    }
    // Drawn over the rows so that a header's fill keeps the rounded edge.
    Rectangle {
        anchors.fill: parent
        radius: 14
        color: "transparent"
        border.width: 1
        border.color: card.border
    }
}
