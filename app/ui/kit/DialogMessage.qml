import QtQuick
import Kestrand.Kit as K

// Wraps onto as many lines as it needs; never cut off.
K.Label {
    size: 13.5
    color: K.Palette.textSecondary
    width: parent ? parent.width : implicitWidth
    wrapMode: Text.WordWrap
}
