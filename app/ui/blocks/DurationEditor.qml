import QtQuick
import Kestrand.Kit as K
import Kestrand.Blocks

// Timed or forever; for timed an amount and a unit. Every change is written
// out at once; Done, Return in the amount box and Escape close it.
FocusScope {
    id: editor
    signal done()
    signal edited(var duration)

    function open(duration) { editorModel.open(duration) }

    implicitWidth: 340
    implicitHeight: column.implicitHeight + 32
    width: 340

    DurationEditorModel {
        id: editorModel
        locale: BlocksText.timeLocale
        zone: BlocksText.zone
        onEdited: duration => editor.edited(duration)
    }

    Keys.onEscapePressed: event => { event.accepted = true; editor.done() }

    // Up and Down in the open unit list move its place: from the unit
    // field the keyboard stays on the field, from a row it goes along.
    function steerUnits(event, step) {
        // A key handler takes the key unless told otherwise.
        event.accepted = editorModel.isPickingUnit
        if (!event.accepted) return
        const fromRow = !unitField.activeFocus
        editorModel.movePlace(step)
        if (fromRow) {
            const row = unitRows.itemAt(["minutes", "hours", "days"].indexOf(editorModel.placeUnit))
            if (row) row.forceActiveFocus(Qt.OtherFocusReason)
        }
    }
    // Return or Space on the unit field: with its list open, picks the
    // keyboard's place; closed, Return opens it (Space presses the field,
    // which opens it too).
    function pickUnit(event) {
        if (editorModel.isPickingUnit) {
            event.accepted = true
            editorModel.pickPlace()
        } else {
            event.accepted = event.key !== Qt.Key_Space
            if (event.accepted) editorModel.toggleUnitList()
        }
    }

    Rectangle { anchors.fill: parent; radius: 12; color: K.Palette.surface }

    Column {
        id: column
        x: 16
        y: 16
        width: parent.width - 32
        spacing: 12

        Row {
            width: parent.width
            spacing: 10
            K.ChoiceButton {
                objectName: "durationTimed"
                width: (parent.width - 10) / 2
                title: qsTr("Timed")
                symbol: "clock"
                isChosen: !editorModel.runsForever
                onChoose: editorModel.chooseTimed()
            }
            K.ChoiceButton {
                objectName: "durationForever"
                width: (parent.width - 10) / 2
                title: qsTr("Forever")
                symbol: "infinity"
                isChosen: editorModel.runsForever
                onChoose: editorModel.chooseForever()
            }
        }

        Row {
            visible: !editorModel.runsForever
            spacing: 10
            Rectangle {
                width: 96
                height: 44
                radius: 9
                color: K.Palette.controlFill
                border.width: amount.activeFocus ? 1.5 : 1
                border.color: amount.activeFocus ? K.Palette.focusBorder : K.Palette.controlBorder
                TextInput {
                    id: amount
                    objectName: "durationAmount"
                    anchors.fill: parent
                    anchors.leftMargin: 13
                    anchors.rightMargin: 13
                    verticalAlignment: TextInput.AlignVCenter
                    text: editorModel.amountText
                    color: K.Palette.textPrimary
                    font.pointSize: 15 * 72 / (Screen.logicalPixelDensity > 0 ? Screen.logicalPixelDensity * 25.4 : 96)
                    font.weight: Font.DemiBold
                    selectByMouse: true
                    // A plain text field takes no Tab of its own; the amount
                    // sits in the chain between the choices and the unit.
                    activeFocusOnTab: true
                    onTextEdited: {
                        editorModel.amountText = text
                        if (text !== editorModel.amountText) text = editorModel.amountText
                    }
                    Keys.onReturnPressed: event => { event.accepted = true; editor.done() }
                    Keys.onEnterPressed: event => { event.accepted = true; editor.done() }
                }
            }
            K.SelectField {
                id: unitField
                objectName: "durationUnitField"
                width: parent.parent.width - 106
                title: editorModel.unitWord
                isOpen: editorModel.isPickingUnit
                onClicked: editorModel.toggleUnitList()
                // While the list is open the field steers it: Up and Down
                // move the keyboard's place, Return and Space pick that row.
                Keys.onUpPressed: event => editor.steerUnits(event, -1)
                Keys.onDownPressed: event => editor.steerUnits(event, 1)
                Keys.onReturnPressed: event => editor.pickUnit(event)
                Keys.onEnterPressed: event => editor.pickUnit(event)
                Keys.onSpacePressed: event => editor.pickUnit(event)
            }
        }

        Rectangle {
            visible: !editorModel.runsForever && editorModel.isPickingUnit
            width: parent.width
            height: unitColumn.implicitHeight + 8
            radius: 9
            color: K.Palette.neutralFill
            Column {
                id: unitColumn
                x: 4
                y: 4
                width: parent.width - 8
                spacing: 1
                Repeater {
                    id: unitRows
                    model: ["minutes", "hours", "days"]
                    delegate: K.HoverButton {
                        id: unitRow
                        required property string modelData
                        required property int index
                        objectName: "durationUnit_" + modelData
                        width: unitColumn.width
                        height: 30
                        cornerRadius: 7
                        readonly property bool isPlace: editorModel.placeUnit === modelData
                        onActiveFocusChanged: if (activeFocus) editorModel.setPlace(modelData)
                        Keys.onUpPressed: event => editor.steerUnits(event, -1)
                        Keys.onDownPressed: event => editor.steerUnits(event, 1)
                        // The list closes with the choice: the keyboard goes
                        // back to the unit field rather than with the row.
                        onClicked: {
                            const hadKeyboard = activeFocus
                            editorModel.chooseUnit(modelData)
                            if (hadKeyboard) unitField.forceActiveFocus(Qt.OtherFocusReason)
                        }
                        // The keyboard's place while the keyboard is in use,
                        // drawn in the ring's colour inside the row (a row
                        // that has the keyboard draws its own ring).
                        Rectangle {
                            objectName: "durationUnitPlace"
                            anchors.fill: parent
                            radius: 7
                            color: K.Palette.hoverFill
                            border.width: unitRow.activeFocus ? 0 : 2
                            border.color: K.Palette.accentBright
                            visible: unitRow.isPlace && K.KeyboardUse.isActive
                        }
                        K.Label {
                            x: 10
                            anchors.verticalCenter: parent.verticalCenter
                            // A property, so the row follows each keystroke.
                            text: editorModel.unitWords[index] || ""
                            size: 13
                        }
                        K.Symbol {
                            visible: editorModel.unit === modelData
                            anchors.right: parent.right
                            anchors.rightMargin: 10
                            anchors.verticalCenter: parent.verticalCenter
                            name: "checkmark"
                            size: 11
                            color: K.Palette.accent
                        }
                    }
                }
            }
        }

        Rectangle { width: parent.width; height: 1; color: K.Palette.subtleDivider }

        Item {
            width: parent.width
            height: doneButton.height
            K.Label {
                objectName: "durationEndPreview"
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - doneButton.width - 12
                text: editorModel.endPreview
                size: 12.5
                color: K.Palette.textSecondary
                elide: Text.ElideRight
            }
            K.OutlineButton {
                id: doneButton
                objectName: "durationDone"
                anchors.right: parent.right
                size: "medium"
                isAccented: true
                text: qsTr("Done")
                onClicked: editor.done()
            }
        }
    }
}
