import QtQuick
import Kestrand.Kit as K

// The soft/hard choice of the new-block form and the schedule editor.
// lock is "soft" or "hard" and always shows what the owner gives; a click
// only emits lockEdited, and the owner writes its value back (assigning
// here would cut the binding, and the field would stop following the
// schedule or form it shows).
Row {
    id: field
    property string lock: "soft"
    signal lockEdited(string lock)
    spacing: 10

    Repeater {
        model: [
            { mode: "soft", title: qsTr("Soft lock"), symbol: "lock.open.fill",
              explanation: qsTr("You can stop the block whenever you need.") },
            { mode: "hard", title: qsTr("Hard lock"), symbol: "lock.fill",
              explanation: qsTr("You cannot stop the block before it ends.") }
        ]
        delegate: Column {
            required property var modelData
            width: (field.width - field.spacing) / 2
            spacing: 8
            K.ChoiceButton {
                objectName: "lockMode_" + modelData.mode
                width: parent.width
                title: modelData.title
                symbol: modelData.symbol
                isChosen: field.lock === modelData.mode
                onChoose: field.lockEdited(modelData.mode)
            }
            K.Label {
                width: parent.width
                text: modelData.explanation
                size: 12.5
                color: K.Palette.textSecondary
                wrapMode: Text.WordWrap
            }
        }
    }
}
