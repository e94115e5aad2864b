import QtQuick
import QtQuick.Controls.Basic as C
import Kestrand.Kit as K
import Kestrand.Schedules

// A time of day as "09:00"; a click opens the picker with an hour column
// and a minute column in steps of five. A pick writes at once (picked) and
// leaves the picker open; a click outside or Escape closes it.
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

    C.Popup {
        id: popup
        objectName: "timePicker"
        y: field.height + 6
        width: 140
        height: 236
        padding: 6
        closePolicy: C.Popup.CloseOnEscape | C.Popup.CloseOnPressOutside
        onOpened: {
            hourList.centreChosen()
            minuteList.centreChosen()
        }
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
