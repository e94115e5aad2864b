import QtQuick
import Kestrand.Kit as K

// The app's one yes/no question. Return confirms wherever the focus is in
// the dialog; Escape, the backdrop and the cancel button cancel.
K.DialogCard {
    id: dialog
    property string title
    property string message
    property string confirmTitle
    property string cancelTitle
    signal confirm()

    cardWidth: 390
    Keys.onReturnPressed: event => { if (event.modifiers === Qt.NoModifier) { event.accepted = true; dialog.confirm() } }
    Keys.onEnterPressed: event => { if (event.modifiers === Qt.KeypadModifier) { event.accepted = true; dialog.confirm() } }

    K.DialogTitle { objectName: "confirmTitle"; text: dialog.title }
    K.DialogMessage { objectName: "confirmMessage"; text: dialog.message }
    Item { width: 1; height: 1 }  // with the spacing: 10 pt above the buttons
    Row {
        anchors.right: parent.right
        spacing: 10
        K.OutlineButton {
            objectName: "confirmCancelButton"
            text: dialog.cancelTitle
            onClicked: dialog.cancel()
        }
        K.FilledButton {
            objectName: "confirmButton"
            text: dialog.confirmTitle
            onClicked: dialog.confirm()
        }
    }
}
