import QtQuick
import Kestrand.Kit as K

// The badge of an empty state: a symbol on a tinted circle.
Item {
    property alias symbol: glyph.name
    implicitWidth: 72
    implicitHeight: 72

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: K.Palette.alpha(K.Palette.accentTint, 0.6)
    }
    K.Symbol {
        id: glyph
        anchors.centerIn: parent
        size: 30
        color: K.Palette.accentBright
    }
}
