import QtQuick
import QtQuick.Controls.Basic as C
import Kestrand.Kit as K
import Kestrand.Common

// The form of a new or a saved schedule beside a preview of its week. Every
// edit goes to the editor model; saving and deleting are the screen's.
Item {
    id: form
    property var editor: null
    // A list row's "Edit": the screen shows that list on the Lists screen.
    signal openList(string listID)
    readonly property bool ready: editor !== null

    // A range removed with the keyboard on its button: the rows close up,
    // and the keyboard goes to the remove button of the range that comes
    // next (now in this row), else to "Add another time".
    function removeRange(index, rangeID) {
        const hadKeyboard = K.KeyboardFocus.isWithinOrLost(rangeRows.itemAt(index))
        form.editor.removeTimeRange(rangeID)
        if (!hadKeyboard) return
        // Handed on at once, so the button's gate counts the next range's
        // remove as new before a second quick press is read; again once the
        // rows have settled.
        const handOn = () => {
            const row = rangeRows.itemAt(index)
            K.KeyboardFocus.give(row ? row.removeButton : null) || K.KeyboardFocus.give(addTimeButton)
        }
        handOn()
        Qt.callLater(handOn)
    }

    Item {
        id: formColumn
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.right: weekColumn.left

        C.ScrollView {
            id: scroll
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.bottom: bar.top
            contentWidth: availableWidth

            Column {
                x: 32
                y: 28
                width: Math.min(560, scroll.availableWidth - 64)
                bottomPadding: 28

                K.FieldLabel { text: qsTr("Name") }
                Item { width: 1; height: 10 }
                K.TextInput {
                    objectName: "scheduleNameField"
                    width: parent.width
                    text: form.ready ? form.editor.name : ""
                    placeholderText: form.ready ? form.editor.namePlaceholder : ""
                    onTextEdited: if (form.ready) form.editor.name = text
                }
                Item { width: 1; height: 26 }
                K.FieldLabel { text: qsTr("Lists to block") }
                Item { width: 1; height: 10 }
                ListChoicePanel {
                    objectName: "scheduleListChoice"
                    width: parent.width
                    lists: form.ready ? form.editor.lists : []
                    chosen: form.ready ? form.editor.chosenListIDs : []
                    onToggle: id => form.editor.setListChosen(id, form.editor.chosenListIDs.indexOf(id) < 0)
                    onOpenList: id => form.openList(id)
                }
                Item { width: 1; height: 26 }
                K.FieldLabel { text: qsTr("Days") }
                Item { width: 1; height: 10 }
                Row {
                    spacing: 8
                    Repeater {
                        model: form.ready ? 7 : 0
                        delegate: DayButton {
                            required property int index
                            readonly property var modelData: form.editor.days[index]
                            objectName: "dayButton_" + modelData.day
                            letter: modelData.letter
                            isChosen: modelData.chosen
                            Accessible.name: modelData.name
                            onClicked: form.editor.toggleDay(modelData.day)
                        }
                    }
                }
                Item { width: 1; height: 26 }
                K.FieldLabel { text: qsTr("Times") }
                Item { width: 1; height: 10 }
                Column {
                    spacing: 10
                    Repeater {
                        id: rangeRows
                        // A count, not the array: a pick rebuilds no row, so
                        // an open picker stays open.
                        model: form.ready ? form.editor.ranges.length : 0
                        delegate: TimeRangeRow {
                            required property int index
                            readonly property var modelData: form.editor.ranges[index] || ({})
                            objectName: "timeRange_" + index
                            range: modelData
                            canRemove: form.editor.canRemoveRange
                            onStartPicked: minutes => form.editor.setRangeStart(modelData.id, minutes)
                            onEndPicked: minutes => form.editor.setRangeEnd(modelData.id, minutes)
                            onRemove: form.removeRange(index, modelData.id)
                        }
                    }
                    K.HoverButton {
                        id: addTimeButton
                        objectName: "addTimeButton"
                        x: -5
                        cornerRadius: 6
                        height: 24
                        // The new range pushes the button down: with the
                        // keyboard on it, it stays in sight.
                        onClicked: {
                            form.editor.addTimeRange()
                            Qt.callLater(K.KeyboardFocus.keepInSight, addTimeButton)
                        }
                        Row {
                            x: 5
                            height: 24
                            spacing: 7
                            K.Symbol { anchors.verticalCenter: parent.verticalCenter; name: "plus"; size: 11; color: K.Palette.accent }
                            K.Label {
                                anchors.verticalCenter: parent.verticalCenter
                                text: qsTr("Add another time")
                                size: 13
                                weight: Font.Medium
                                color: K.Palette.accent
                                rightPadding: 5
                            }
                        }
                    }
                }
                Item { width: 1; height: 26 }
                K.FieldLabel { text: qsTr("Lock mode") }
                Item { width: 1; height: 10 }
                K.LockModeField {
                    width: Math.min(380, parent.width)
                    lock: form.ready && form.editor.hard ? "hard" : "soft"
                    onLockEdited: word => form.editor.hard = (word === "hard")
                }
            }
        }
        K.ActionBar {
            id: bar
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            formWidth: 560
            leading: [
                K.HoverButton {
                    objectName: "deleteScheduleButton"
                    visible: form.ready && form.editor.showsDelete
                    cornerRadius: 6
                    height: 28
                    onClicked: form.editor.requestDelete()
                    K.CommitGate { objectName: "deleteScheduleGate" }
                    K.Label {
                        x: 6
                        height: 28
                        verticalAlignment: Text.AlignVCenter
                        text: qsTr("Delete schedule…")
                        size: 13
                        weight: Font.Medium
                        color: K.Palette.destructive
                        rightPadding: 6
                    }
                },
                Row {
                    visible: form.ready && form.editor.lockNote !== ""
                    spacing: 7
                    K.Symbol { anchors.verticalCenter: parent.verticalCenter; name: "lock.fill"; size: 11.5; color: K.Palette.textSecondary }
                    K.Label {
                        objectName: "editorLockNote"
                        width: 380
                        text: form.ready ? form.editor.lockNote : ""
                        size: 12.5
                        color: K.Palette.textSecondary
                        wrapMode: Text.WordWrap
                        maximumLineCount: 2
                    }
                }
            ]
            trailing: [
                K.FilledButton {
                    objectName: "saveScheduleButton"
                    size: "large"
                    text: form.ready ? form.editor.saveTitle : ""
                    enabled: form.ready && form.editor.canSave
                    onClicked: form.editor.save()
                }
            ]
        }
    }

    Rectangle {
        id: weekColumn
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        width: 280
        color: K.Palette.neutralFill

        Rectangle { width: 1; height: parent.height; color: K.Palette.divider }
        Column {
            x: 24
            y: 30
            width: parent.width - 48
            spacing: 14
            K.SectionLabel { label: qsTr("Your week") }
            WeekPreview {
                width: parent.width
                week: form.ready ? form.editor.week : []
            }
            K.Label {
                objectName: "weekSummary"
                width: parent.width
                text: form.ready ? form.editor.weekSummary : ""
                size: 13
                color: K.Palette.textLabel
                wrapMode: Text.WordWrap
            }
        }
    }
}
