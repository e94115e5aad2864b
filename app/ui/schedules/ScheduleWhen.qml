import QtQuick
import Kestrand.Kit as K

// The card's one line of days and times.
Row {
    property string daysText
    property string timesText
    spacing: 8

    K.Symbol {
        anchors.verticalCenter: parent.verticalCenter
        name: "calendar"
        size: 11.5
        color: K.Palette.icon
    }
    K.Label { text: parent.daysText; size: 13.5 }
    K.Label { text: "·"; size: 13.5; color: K.Palette.textTertiary }
    K.TabularLabel { objectName: "scheduleTimes"; text: parent.timesText; size: 13.5 }
}
