import QtQuick

// An installed app's icon: the desktop entry at `path` names it with Icon=,
// and the icon theme draws it (a generic icon when the theme has none).
Image {
    property string path
    property real size: 28
    width: size
    height: size
    sourceSize: Qt.size(Math.ceil(size * 2), Math.ceil(size * 2))
    smooth: true
    mipmap: true
    cache: false
    source: path === "" ? "" : "image://kestrand/appicon/" + encodeURIComponent(path)
}
