import QtQuick
import Kestrand.Kit as K

K.Label {
    size: 16.5
    weight: Font.Bold
    color: K.Palette.textPrimary
    width: parent ? parent.width : implicitWidth
    wrapMode: Text.WordWrap
}
