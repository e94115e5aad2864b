import QtQuick
import QtQuick.Controls.Basic as C
import Kestrand.Kit as K
import Kestrand.Blocks

// The duration of the new-block form; it opens its editor in a popup under
// the field.
K.SelectField {
    id: field
    objectName: "durationField"
    property var duration: ({ kind: "timed", amount: 2, unit: "hours" })
    signal durationEdited(var duration)

    title: BlocksText.durationText(duration)
    turnsSymbol: false
    isOpen: popup.opened
    onClicked: popup.open()
    function openEditor() { popup.open() }

    C.Popup {
        id: popup
        objectName: "durationPopup"
        y: field.height + 6
        padding: 0
        // Kept inside the window: near its bottom the editor moves up.
        margins: 8
        modal: false
        focus: true
        closePolicy: C.Popup.CloseOnEscape | C.Popup.CloseOnPressOutsideParent
        background: Rectangle {
            radius: 12
            color: K.Palette.surface
            border.width: 1
            border.color: K.Palette.cardBorder
        }
        contentItem: DurationEditor {
            id: editor
            onDone: popup.close()
            onEdited: duration => field.durationEdited(duration)
        }
        onAboutToShow: editor.open(field.duration)
        // Closing drops the keyboard on no control at all (Escape, Return,
        // Done or a click on nothing that takes it): it goes back to the
        // field, so the next Tab goes on from there.
        onClosed: {
            const focused = field.Window.activeFocusItem
            if (!focused || focused === field.Window.contentItem) field.forceActiveFocus(Qt.PopupFocusReason)
        }
    }
}
