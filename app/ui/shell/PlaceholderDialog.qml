import QtQuick
import Kestrand.Kit as K

// Stands in for a dialog whose module is not in this build: the same frame
// and ways out, so the layering and the state around it still work.
K.DialogCard {
    id: dialog
    property string title
    cardWidth: 390
    K.DialogTitle { text: dialog.title }
    K.DialogMessage { text: qsTr("This dialog is not part of this build.") }
    K.OutlineButton {
        objectName: "placeholderDialogClose"
        anchors.right: parent.right
        text: qsTr("Close")
        onClicked: dialog.cancel()
    }
}
