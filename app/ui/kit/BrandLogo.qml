import QtQuick
import Kestrand.Kit as K

// The product logo: mark and word, with the wave cut out so the background
// shows through. Its proportions are those of the artwork, 236.88 × 78.
Item {
    readonly property real artworkWidth: 236.88
    readonly property real artworkHeight: 78
    implicitWidth: 200
    implicitHeight: width * artworkHeight / artworkWidth
    Accessible.name: "Kestrand"
    Accessible.role: Accessible.Graphic

    Image {
        anchors.fill: parent
        fillMode: Image.PreserveAspectFit
        smooth: true
        sourceSize: Qt.size(Math.ceil(width * 2), Math.ceil(height * 2))
        source: "image://kestrand/brand/logo/" + K.Palette.accent.toString().slice(-6) + "/" + K.Palette.textPrimary.toString().slice(-6)
    }
}
