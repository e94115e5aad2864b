import QtQuick
import QtQuick.Controls.Basic as C
import QtQuick.Templates as T
import Kestrand.Kit as K
import Kestrand.Blocks
import Kestrand.Common

// The form that starts a block: lists, duration and lock. It starts nothing
// itself: its start hands the chosen lists, the lock and the duration on.
Item {
    id: form
    property bool isStarting: false
    signal start(var listIDs, string lock, var duration)
    signal openList(string listID)
    signal openSection(string section)

    readonly property alias model: formModel
    readonly property alias durationField: durationField

    NewBlockFormModel {
        id: formModel
        lists: K.AppState.lists || []
        isShowingDialog: K.AppState.isShowingDialog === true
        isEditingDuration: durationField.isOpen
        onStartWanted: (listIDs, lock, duration) => form.start(listIDs, lock, duration)
    }

    // The screen the form shows in, with its Back button; the owner hands
    // it in.
    property Item keyboardScope: form

    // Return on the push button the keyboard rests on in the screen (Back,
    // a lock mode, "Or set a weekly schedule", a list's Edit) is that
    // button's own: it presses itself, as every button does. In a field, on
    // a list's tick box, on the form or on nothing Return starts the block.
    // Neither while a dialog shows or the duration editor is open (its
    // Return only closes the editor), nor with the keyboard elsewhere in the
    // window (the sidebar, a notice, a menu).
    readonly property Item keyboardItem: form.Window.activeFocusItem
    readonly property bool ownsReturn: {
        form.keyboardItem
        return K.KeyboardFocus.isWithinOrNowhere(form.keyboardScope)
               && !formModel.isShowingDialog && !formModel.isEditingDuration
    }
    readonly property Item keyboardButton: ownsReturn && isPushButton(keyboardItem) ? keyboardItem : null
    // A tick box or a field-looking button says so with its accessible role.
    function isPushButton(item) {
        if (!(item instanceof T.AbstractButton)) return false
        const role = item.Accessible.role
        return role !== Accessible.CheckBox && role !== Accessible.ComboBox
    }
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: form.ownsReturn && form.keyboardButton === null && formModel.startsOnReturn && !form.isStarting
        onActivated: if (startGate.isOpen) formModel.requestStart()
    }
    // Matched before any control sees the key, the shortcut passes the
    // start's own gate: no Return starts a block before "Start blocking"
    // has shown (and been enabled, and uncovered) for a moment, counted from
    // the press that opened the form or closed the duration editor on the
    // keys' own clock, however late the app reads the next press. Its
    // repeats never reach it (KeyTracker).

    C.ScrollView {
        id: scroll
        anchors.top: parent.top
        anchors.bottom: actionBar.top
        width: parent.width
        contentWidth: availableWidth
        // The form's own height with its padding, so that the view scrolls
        // to its very end.
        contentHeight: body.implicitHeight + 56

        K.ReadableWidth {
            width: scroll.availableWidth
            height: body.implicitHeight + 56
            Column {
                id: body
                x: 32
                y: 28
                width: parent.width - 64
                K.Label { text: qsTr("Make a little room."); size: 30; weight: Font.Bold }
                Item { width: 1; height: 8 }
                K.Label {
                    text: qsTr("Pick lists and a duration. Kestrand blocks them in every browser.")
                    size: 15
                    color: K.Palette.textSecondary
                }
                Item { width: 1; height: 30 }
                K.FieldLabel { text: qsTr("Lists to block") }
                Item { width: 1; height: 10 }
                ListChoicePanel {
                    width: parent.width
                    lists: K.AppState.lists || []
                    chosen: formModel.chosen
                    onToggle: listID => formModel.toggle(listID)
                    onOpenList: listID => form.openList(listID)
                }
                Item { width: 1; height: 26 }
                Row {
                    width: parent.width
                    spacing: 28
                    Column {
                        width: (parent.width - parent.spacing) / 2
                        spacing: 10
                        K.FieldLabel { text: qsTr("Duration") }
                        DurationField {
                            id: durationField
                            width: parent.width
                            duration: formModel.duration
                            onDurationEdited: duration => formModel.duration = duration
                        }
                        K.Label {
                            objectName: "durationHint"
                            text: formModel.durationHint
                            size: 12.5
                            color: K.Palette.textSecondary
                        }
                        Item { width: 1; height: 2 }
                        K.HoverButton {
                            objectName: "scheduleLink"
                            cornerRadius: 6
                            implicitWidth: linkRow.implicitWidth + 10
                            implicitHeight: 24
                            onClicked: form.openSection("schedules")
                            Row {
                                id: linkRow
                                x: 5
                                height: 24
                                spacing: 7
                                K.Symbol { name: "calendar"; size: 12; color: K.Palette.accent; anchors.verticalCenter: parent.verticalCenter }
                                K.Label {
                                    text: qsTr("Or set a weekly schedule")
                                    size: 13
                                    weight: Font.Medium
                                    color: K.Palette.accent
                                    anchors.verticalCenter: parent.verticalCenter
                                }
                                K.Symbol { name: "arrow.up.right"; size: 9; color: K.Palette.accent; anchors.verticalCenter: parent.verticalCenter }
                            }
                        }
                    }
                    Column {
                        width: (parent.width - parent.spacing) / 2
                        spacing: 10
                        K.FieldLabel { text: qsTr("Lock mode") }
                        K.LockModeField {
                            objectName: "lockModeField"
                            width: parent.width
                            lock: formModel.lock
                            onLockEdited: lock => formModel.lock = lock
                        }
                    }
                }
            }
        }
    }

    K.ActionBar {
        id: actionBar
        objectName: "newBlockActionBar"
        anchors.bottom: parent.bottom
        width: parent.width
        leading: [
            K.Label {
                objectName: "newBlockSummary"
                text: formModel.summaryText
                size: 13
                color: K.Palette.textSecondary
                width: Math.min(implicitWidth, actionBar.leadingWidth)
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        ]
        trailing: [
            K.FilledButton {
                objectName: "startBlockingButton"
                size: "large"
                text: qsTr("Start blocking")
                enabled: formModel.canStart && !form.isStarting
                onClicked: formModel.requestStart()
                // The duration editor and the form's dialogs stand over the
                // form: once one closes, "Start blocking" and the Return
                // shortcut are newly reachable, so the press that closed it,
                // or a quick second one, starts nothing.
                K.CommitGate {
                    id: startGate
                    objectName: "startBlockingGate"
                    reachable: !formModel.isEditingDuration && !formModel.isShowingDialog
                }
            }
        ]
    }
}
