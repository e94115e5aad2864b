import QtQuick
import Kestrand.Kit as K

// The card chrome of block and schedule cards: a fill and a 1-pt border
// inside the same rounded shape. Put it under the card's content.
Rectangle {
    property color fill: K.Palette.surface
    property real cornerRadius: 14
    anchors.fill: parent
    color: fill
    radius: cornerRadius
    border.width: 1
    border.color: K.Palette.cardBorder
}
