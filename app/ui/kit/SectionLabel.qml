import QtQuick
import Kestrand.Kit as K

// A small capitals label over a section; the given text is upper-cased
// whatever its case (plain Unicode upper-casing, no locale).
K.Label {
    property string label
    text: label.toUpperCase()
    size: 11
    weight: Font.DemiBold
    font.letterSpacing: 0.8
    color: K.Palette.textTertiary
}
