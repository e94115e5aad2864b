import QtQuick
import Kestrand.Kit as K

// A list's badge. A symbol mark shows that symbol in the list's colour; an
// initials mark shows the neutral list badge whatever the colour.
Rectangle {
    id: avatar
    property string markSymbol: ""      // empty for an initials mark
    property string listColor: "teal"
    property real size: 28
    readonly property bool hasSymbol: markSymbol !== ""
    readonly property var colors: K.Palette.listColors[listColor] || K.Palette.listColors.teal

    width: size
    height: size
    radius: 0.28 * size
    color: hasSymbol ? colors.fill : K.Palette.mutedFill

    K.Symbol {
        anchors.centerIn: parent
        name: avatar.hasSymbol ? avatar.markSymbol : "list.bullet"
        size: 0.44 * avatar.size
        color: avatar.hasSymbol ? avatar.colors.foreground : K.Palette.icon
    }
}
