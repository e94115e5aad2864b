import QtQuick
import Kestrand.Kit as K

// The card's one line of days and times. Given a maximum width, the times
// end in "…" where they would run into what stands beside the line.
Row {
    id: line
    property string daysText
    property string timesText
    property real maximumWidth: -1
    spacing: 8

    K.Symbol {
        id: icon
        anchors.verticalCenter: parent.verticalCenter
        name: "calendar"
        size: 11.5
        color: K.Palette.icon
    }
    K.Label { id: days; text: line.daysText; size: 13.5 }
    K.Label { id: dot; text: "·"; size: 13.5; color: K.Palette.textTertiary }
    K.TabularLabel {
        objectName: "scheduleTimes"
        text: line.timesText
        size: 13.5
        availableWidth: line.maximumWidth < 0 ? -1
            : Math.max(0, line.maximumWidth - icon.width - days.width - dot.width - 3 * line.spacing)
    }
}
