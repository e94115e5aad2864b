import QtQuick
import Kestrand.Kit as K
import Kestrand.Blocks

// Nothing runs: a word and the button that opens the form.
Item {
    id: empty
    signal newBlock()

    Column {
        anchors.centerIn: parent
        anchors.verticalCenterOffset: -20
        spacing: 0
        K.EmptyStateIcon { anchors.horizontalCenter: parent.horizontalCenter; symbol: "shield.lefthalf.filled" }
        Item { width: 1; height: 20 }
        K.Label {
            anchors.horizontalCenter: parent.horizontalCenter
            text: qsTr("Nothing is blocked right now")
            size: 20
            weight: Font.Bold
        }
        Item { width: 1; height: 7 }
        K.Label {
            anchors.horizontalCenter: parent.horizontalCenter
            text: qsTr("Pick lists and a duration. Kestrand blocks them in every browser.")
            size: 13.5
            color: K.Palette.textSecondary
        }
        Item { width: 1; height: 22 }
        K.FilledButton {
            objectName: "emptyNewBlockButton"
            anchors.horizontalCenter: parent.horizontalCenter
            size: "medium"
            symbol: "plus"
            text: qsTr("New block")
            onClicked: empty.newBlock()
        }
    }
}
