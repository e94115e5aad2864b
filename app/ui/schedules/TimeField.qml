import QtQuick
import QtQuick.Controls.Basic as C
import Kestrand.Kit as K
import Kestrand.Schedules

// A time of day as "09:00"; a click or Space opens the picker with an hour
// column and a minute column in steps of five. A pick writes at once
// (picked) and leaves the picker open; a click outside or Escape closes it.
// It opens below the field, or above it where the window ends first.
// The open picker has the keyboard, starting on the chosen hour: Tab goes
// between its two columns and never leaves it; when it closes without a
// click elsewhere, the focus comes back to the field.
K.SelectField {
    id: field
    property int minutes: 0
    signal picked(int minutes)

    width: 112
    title: Times.title(minutes)
    symbol: "clock"
    turnsSymbol: false
    tabularTitle: true
    isOpen: popup.opened
    onClicked: popup.open()

    // The focus is nowhere in particular: on no item, or on a scope around
    // the field (where a closing popup leaves it).
    function focusLeftFree() {
        const focused = field.Window.activeFocusItem
        for (let item = field.parent; item; item = item.parent) {
            if (item === focused) return true
        }
        return focused === null
    }

    // Below the field, or above it when the window ends first, so that the
    // picker and the cell the keyboard is on stay in view.
    function pickerY() {
        const below = field.height + 6
        const above = -popup.height - 6
        const top = field.mapToItem(null, 0, 0).y
        const fitsBelow = top + below + popup.height <= field.Window.height
        return fitsBelow || top + above < 0 ? below : above
    }

    C.Popup {
        id: popup
        objectName: "timePicker"
        y: field.height + 6
        onAboutToShow: y = field.pickerY()
        width: 140
        height: 236
        padding: 6
        closePolicy: C.Popup.CloseOnEscape | C.Popup.CloseOnPressOutside
        focus: true
        onOpened: {
            hourList.centreChosen()
            minuteList.centreChosen()
            hourList.forceActiveFocus(Qt.PopupFocusReason)
        }
        // Unless a click outside gave the focus to another control, it
        // comes back to the field.
        onClosed: if (field.focusLeftFree()) field.forceActiveFocus(Qt.PopupFocusReason)
        background: Rectangle {
            color: K.Palette.surface
            radius: 10
            border.width: 1
            border.color: K.Palette.cardBorder
        }
        contentItem: Row {
            spacing: 4
            TimeColumn {
                id: hourList
                objectName: "hourColumn"
                width: (parent.width - 9) / 2
                height: parent.height
                values: Times.hourValues()
                chosen: Times.chosenHour(field.minutes)
                onChoose: value => field.picked(Times.pickHour(field.minutes, value))
            }
            Rectangle { width: 1; height: parent.height; color: K.Palette.subtleDivider }
            TimeColumn {
                id: minuteList
                objectName: "minuteColumn"
                width: (parent.width - 9) / 2
                height: parent.height
                values: Times.minuteValues()
                chosen: Times.chosenMinute(field.minutes)
                onChoose: value => field.picked(Times.pickMinute(field.minutes, value))
            }
        }
    }
}
