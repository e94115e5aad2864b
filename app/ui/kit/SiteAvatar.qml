import QtQuick
import Kestrand.Kit as K

// The badge in front of a website.
Rectangle {
    property real size: 28
    width: size
    height: size
    radius: 0.27 * size
    color: K.Palette.neutralFill
    K.Symbol {
        anchors.centerIn: parent
        name: "globe"
        size: 0.55 * parent.size
        color: K.Palette.icon
    }
}
