import QtQuick
import Kestrand.Kit as K

// One of the app's SVG symbols, by the name the screens use ("calendar",
// "lock.fill"), drawn in one palette colour inside a size × size square.
Image {
    id: symbol
    property string name
    property real size: 13
    property color color: K.Palette.icon

    width: size
    height: size
    // Drawn at twice the size and scaled down, so edges stay smooth.
    sourceSize: Qt.size(Math.ceil(size * 2), Math.ceil(size * 2))
    smooth: true
    source: name === "" ? "" : "image://kestrand/symbol/" + name + "/" + symbol.color.toString().slice(-6)
    opacity: symbol.color.a
}
