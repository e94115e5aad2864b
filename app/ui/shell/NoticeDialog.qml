import QtQuick
import Kestrand.Kit as K

// A short word from a command (such as "Check for Updates…"): a title, the
// message and one button. Return, Escape, the backdrop and the button all
// close it.
K.DialogCard {
    id: dialog
    property string title
    property string message

    cardWidth: 390
    Keys.onReturnPressed: event => { event.accepted = true; dialog.cancel() }
    Keys.onEnterPressed: event => { event.accepted = true; dialog.cancel() }

    K.DialogTitle { objectName: "noticeTitle"; text: dialog.title }
    K.DialogMessage { objectName: "noticeMessage"; text: dialog.message }
    Item { width: 1; height: 1 }
    K.FilledButton {
        objectName: "noticeOkButton"
        anchors.right: parent.right
        text: qsTr("OK")
        onClicked: dialog.cancel()
    }
}
