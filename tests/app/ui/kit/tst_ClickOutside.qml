import QtQuick
import QtTest
import Kestrand.Kit as K

// A left click outside the field being edited ends the editing before the
// click acts; a click into the field and a right click keep it.
Item {
    id: root
    width: 500
    height: 300

    K.TextInput { id: field; x: 20; y: 20; width: 300; objectName: "field" }
    K.FilledButton { id: button; x: 20; y: 100; text: "Save"; focusPolicy: Qt.NoFocus; property int clicks: 0; onClicked: clicks++ }
    K.DialogCard {
        id: dialog
        visible: false
        property int cancels: 0
        onCancel: cancels++
        K.TextInput { id: dialogField; width: 300 }
    }

    TestCase {
        name: "ClickOutside"
        when: windowShown

        function test_clicks_data() {
            return [
                { tag: "left click on a button", act: () => mouseClick(button), editing: false, clicks: 1 },
                { tag: "left click on the background", act: () => mouseClick(root, 450, 250), editing: false, clicks: 0 },
                { tag: "click into the same field", act: () => mouseClick(field, 200, 10), editing: true, clicks: 0 },
                { tag: "right click outside", act: () => mouseClick(root, 450, 250, Qt.RightButton), editing: true, clicks: 0 },
                { tag: "key press", act: () => keyClick(Qt.Key_Tab, Qt.ControlModifier), editing: true, clicks: 0 },
            ]
        }
        function test_clicks(data) {
            dialog.visible = false
            button.clicks = 0
            mouseClick(field)
            keyClick(Qt.Key_A)
            verify(field.activeFocus)
            data.act()
            compare(field.activeFocus, data.editing)
            compare(button.clicks, data.clicks)
            compare(field.text.length > 0, true)   // the typed text stays
            field.text = ""
        }

        function test_dialogKeepsItsKeysAfterEditingEnds() {
            dialog.visible = true
            dialog.cancels = 0
            mouseClick(dialogField)
            verify(dialogField.activeFocus)
            const card = findChild(dialog, "dialogCard")
            mouseClick(card, 10, card.height - 6)
            verify(!dialogField.activeFocus)
            keyClick(Qt.Key_Escape)
            compare(dialog.cancels, 1)
            dialog.visible = false
        }
    }
}
