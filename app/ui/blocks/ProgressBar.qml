import QtQuick
import Kestrand.Kit as K
import Kestrand.Blocks

// The elapsed share of a block; a block without end shows a faint full bar.
Rectangle {
    id: bar
    property real progress: 0
    property color fillColor: K.Palette.accent
    property bool isForever: false

    implicitHeight: 6
    height: 6
    radius: 3
    color: K.Palette.track
    clip: true

    Rectangle {
        objectName: "progressFill"
        height: parent.height
        radius: 3
        width: bar.isForever ? bar.width : bar.width * Math.max(0, Math.min(1, bar.progress))
        color: bar.fillColor
        opacity: bar.isForever ? 0.3 : 1
    }
}
