import QtQuick
import Kestrand.Kit as K

Rectangle {
    width: parent ? parent.width : 0
    height: 1
    color: K.Palette.subtleDivider
}
