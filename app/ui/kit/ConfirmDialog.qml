import QtQuick
import Kestrand.Kit as K

// The app's one yes/no question. Return presses the focused button, as on
// every Linux desktop: on the cancel button it cancels; on the confirm
// button, on the dialog itself or anywhere else in it, it confirms. A
// held Return's repeats press nothing, so a key held from before the
// question cannot answer it. Escape, the backdrop and the cancel button
// cancel.
K.DialogCard {
    id: dialog
    property string title
    property string message
    property string confirmTitle
    property string cancelTitle
    signal confirm()

    cardWidth: 390
    isQuestion: true
    Keys.onReturnPressed: event => { if (event.modifiers === Qt.NoModifier) dialog.answerReturn(event) }
    Keys.onEnterPressed: event => { if (event.modifiers === Qt.KeypadModifier) dialog.answerReturn(event) }

    function answerReturn(event) {
        event.accepted = true
        if (event.isAutoRepeat) return
        if (cancelButton.activeFocus) dialog.cancel()
        else dialog.confirm()
    }

    K.DialogTitle { objectName: "confirmTitle"; text: dialog.title }
    K.DialogMessage { objectName: "confirmMessage"; text: dialog.message }
    Item { width: 1; height: 1 }  // with the spacing: 10 pt above the buttons
    Row {
        anchors.right: parent.right
        spacing: 10
        K.OutlineButton {
            id: cancelButton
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
