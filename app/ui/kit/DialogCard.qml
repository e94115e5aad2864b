import QtQuick
import Kestrand.Kit as K

// The frame of every dialog of the main window: a dimmed backdrop over the
// whole window and a card in its middle. Escape and a click on the backdrop
// emit cancel(); the caller removes the dialog by clearing its state.
// While it shows, the dialog keeps the keyboard (Tab and Shift+Tab go round
// its own controls) and the backdrop takes every click, hover and wheel, so
// nothing behind it reacts. The backdrop sits behind a commit gate, so
// the second click of a double click on a button that opens a dialog does
// not close it again. A question (isQuestion) puts the whole dialog, card
// and every answer, behind one: for a moment after it shows no click and
// no press of Return, Enter or Space acts in it, so the second click of a
// double click or a second quick key tap on what opened it never answers it.
FocusScope {
    id: dialog
    property real cardWidth: 390
    property bool isQuestion: false
    default property alias content: column.data
    signal cancel()

    anchors.fill: parent
    focus: true
    Component.onCompleted: forceActiveFocus()
    Keys.onEscapePressed: event => { event.accepted = true; dialog.cancel() }
    K.TabFence { scope: dialog }

    Rectangle {
        objectName: "dialogBackdrop"
        anchors.fill: parent
        color: K.Palette.alpha(K.Palette.backdrop, 0.25)
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            hoverEnabled: true
            onClicked: mouse => { if (mouse.button === Qt.LeftButton) dialog.cancel() }
            onWheel: wheel => wheel.accepted = true
        }
        K.CommitGate { objectName: "dialogBackdropGuard" }
    }
    Rectangle {
        objectName: "dialogCard"
        anchors.centerIn: parent
        width: dialog.cardWidth
        height: column.implicitHeight + 44
        radius: 14
        color: K.Palette.surface
        border.width: 1
        border.color: K.Palette.cardBorder
        // Clicks on the card stay on the card.
        MouseArea { anchors.fill: parent }
        Column {
            id: column
            x: 22
            y: 22
            width: parent.width - 44
            spacing: 9
        }
    }
    K.CommitGate { objectName: "dialogGate"; enabled: dialog.isQuestion }
}
