import QtQuick
import Kestrand.Kit as K

// Text in the app's font at a size given in points of the screens' design
// (1 pt = 1 px at scale 1). Every text of the kit and the screens is one.
// Always plain text: names of lists, blocks and schedules, hosts and apps
// come from the user and show exactly as typed, tags and entities included.
Text {
    property real size: 13
    property int weight: Font.Normal

    font.pointSize: size * 72 / (Screen.logicalPixelDensity > 0 ? Screen.logicalPixelDensity * 25.4 : 96)
    font.weight: weight
    color: K.Palette.textPrimary
    textFormat: Text.PlainText
    elide: Text.ElideNone
}
