import QtQuick
import Kestrand.Kit as K

// An installed app's icon: the desktop entry at `path` names it with Icon=,
// and the icon theme draws it. When neither has a picture, the theme's
// generic app icon stands in, or where the theme lacks that too, the kit's
// app symbol in `color`.
Image {
    id: icon
    property string path
    property real size: 28
    property color color: K.Palette.icon
    width: size
    height: size
    sourceSize: Qt.size(Math.ceil(size * 2), Math.ceil(size * 2))
    smooth: true
    mipmap: true
    cache: false
    source: path === "" ? "" : "image://kestrand/appicon/" + encodeURIComponent(path) + "/" + icon.color.toString().slice(-6)
}
