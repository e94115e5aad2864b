import QtQuick
import Kestrand.Kit as K

// One time range of the editor: start, en dash, end, the remove button
// while there is another range, and the range's caption.
Row {
    id: row
    property var range: ({})
    property bool canRemove: false
    signal startPicked(int minutes)
    signal endPicked(int minutes)
    signal remove()
    readonly property Item removeButton: removeControl

    spacing: 10

    TimeField {
        objectName: "startField"
        anchors.verticalCenter: parent.verticalCenter
        minutes: row.range.start || 0
        onPicked: m => row.startPicked(m)
    }
    K.Label { anchors.verticalCenter: parent.verticalCenter; text: "–"; color: K.Palette.textSecondary }
    TimeField {
        objectName: "endField"
        anchors.verticalCenter: parent.verticalCenter
        minutes: row.range.end || 0
        onPicked: m => row.endPicked(m)
    }
    K.HoverButton {
        id: removeControl
        objectName: "removeTimeButton"
        visible: row.canRemove
        anchors.verticalCenter: parent.verticalCenter
        width: 26
        height: 26
        cornerRadius: 6
        Accessible.name: qsTr("Remove this time")
        onClicked: row.remove()
        // The second press of a double click is no press of its own.
        onDoubleClicked: {}
        K.Symbol { anchors.centerIn: parent; name: "xmark"; size: 11; color: K.Palette.icon }
        // After a removal the rows are made anew and close up: the next
        // range's button then stands under the pointer, and the second
        // click of a double click must not remove that one too.
        K.CommitGate { objectName: "removeTimeGuard" }
    }
    K.Label {
        objectName: "rangeCaption"
        visible: text !== ""
        anchors.verticalCenter: parent.verticalCenter
        text: row.range.caption || ""
        size: 12.5
        color: K.Palette.textSecondary
    }
}
