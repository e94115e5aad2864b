import QtQuick
import Kestrand.Kit as K

// Stands in the detail column for a screen whose module is not in this
// build, so the window stays usable and shows where the screen goes.
Item {
    property string title
    K.SectionHeader { width: parent.width; title: parent.title }
    Column {
        anchors.centerIn: parent
        spacing: 12
        K.EmptyStateIcon { anchors.horizontalCenter: parent.horizontalCenter; symbol: "circle.dotted" }
        K.Label {
            anchors.horizontalCenter: parent.horizontalCenter
            text: qsTr("This screen is not part of this build.")
            size: 13.5
            color: K.Palette.textSecondary
        }
    }
}
