import QtQuick
import QtQuick.Templates as T
import Kestrand.Kit as K
import Kestrand.Settings

// The guided setup of the background service and the filter. The shell
// shows it while the app state's isShowingSetup holds; close() clears it.
// Return presses the focused button ("Check again", "Turn on", ...), as on
// every Linux desktop; on the dialog itself it presses Done once both
// parts are done, and does nothing before.
K.DialogCard {
    id: dialog
    property var setup: SetupModel {}
    signal close()

    cardWidth: 520
    onCancel: close()
    Keys.onReturnPressed: event => dialog.answerReturn(event)
    Keys.onEnterPressed: event => dialog.answerReturn(event)

    function answerReturn(event) {
        event.accepted = true
        const focused = dialog.Window.activeFocusItem
        if (focused instanceof T.AbstractButton) focused.clicked()
        else if (dialog.setup.bothDone) dialog.close()
    }

    K.DialogTitle { objectName: "setupTitle"; text: dialog.setup.dialogTitle }
    K.DialogMessage { width: 476; text: dialog.setup.dialogMessage; wrapMode: Text.WordWrap }
    Item { width: 1; height: 8 }
    Rectangle {
        width: 476
        height: parts.implicitHeight
        radius: 10
        color: "transparent"
        border.width: 1
        border.color: K.Palette.cardBorder
        Column {
            id: parts
            width: parent.width
            SetupPart {
                objectName: "setupDaemon"
                title: qsTr("Background service")
                purpose: qsTr("Keeps your blocks and schedules running, even when you quit Kestrand.")
                step: dialog.setup.daemonStep
                onPerform: dialog.setup.performDaemon()
            }
            Rectangle { width: parent.width; height: 1; color: K.Palette.subtleDivider }
            SetupPart {
                objectName: "setupFilter"
                title: qsTr("Website filter")
                purpose: qsTr("Blocks websites in every browser, also in private windows.")
                step: dialog.setup.filterStep
                onPerform: dialog.setup.performFilter()
            }
        }
    }
    Item { width: 1; height: 10 }
    Row {
        width: 476
        layoutDirection: Qt.RightToLeft
        spacing: 10
        Loader {
            sourceComponent: dialog.setup.bothDone ? doneButton : closeButton
            Component {
                id: doneButton
                K.FilledButton { objectName: "setupDoneButton"; size: "medium"; text: dialog.setup.closeTitle; onClicked: dialog.close() }
            }
            Component {
                id: closeButton
                K.OutlineButton { objectName: "setupCloseButton"; size: "medium"; text: dialog.setup.closeTitle; onClicked: dialog.close() }
            }
        }
        K.OutlineButton {
            objectName: "checkAgainButton"
            size: "medium"
            text: dialog.setup.checkTitle
            enabled: !dialog.setup.isChecking
            onClicked: dialog.setup.checkAgain()
        }
    }
}
