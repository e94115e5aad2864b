import QtQuick
import QtTest
import Kestrand.Kit as K
import Kestrand.Fixtures

// Return presses the focused button (confirm anywhere else in the dialog),
// Escape, a backdrop click and the cancel button cancel, each exactly once;
// a held Return's repeats press nothing; a click on the card runs nothing. The clicks of a
// double or triple click that opened the question leave it open.
Item {
    id: root
    width: 800
    height: 500

    Component {
        id: dialogComponent
        K.ConfirmDialog {
            title: "End “Focus” now?"
            message: "The block ends and the websites open again. This is a long message that must wrap inside the card because it goes on and on."
            confirmTitle: "End block"
            cancelTitle: "Keep blocking"
        }
    }
    // A button that asks a question, as the screens' buttons do.
    Component {
        id: askingComponent
        Item {
            id: asking
            anchors.fill: parent
            property alias question: question
            property int cancels: 0
            K.OutlineButton {
                objectName: "askButton"
                x: 40
                y: 40
                text: "End block…"
                onClicked: question.active = true
            }
            Loader {
                id: question
                anchors.fill: parent
                active: false
                sourceComponent: K.ConfirmDialog {
                    title: "End “Focus” now?"
                    message: "The block ends."
                    confirmTitle: "End block"
                    cancelTitle: "Keep blocking"
                    onCancel: { ++asking.cancels; question.active = false }
                }
            }
        }
    }
    MouseEvents { id: mouse }
    KeyEvents { id: keys }
    SignalSpy { id: confirmSpy; signalName: "confirm" }
    SignalSpy { id: cancelSpy; signalName: "cancel" }

    TestCase {
        name: "ConfirmDialog"
        when: windowShown

        function makeDialog() {
            const dialog = createTemporaryObject(dialogComponent, root)
            verify(dialog)
            confirmSpy.clear()
            cancelSpy.clear()
            confirmSpy.target = dialog
            cancelSpy.target = dialog
            waitForRendering(dialog)
            return dialog
        }

        function test_ways_out_data() {
            return [
                { tag: "Return", act: d => keyClick(Qt.Key_Return), confirms: 1, cancels: 0 },
                { tag: "Enter on the keypad", act: d => keyClick(Qt.Key_Enter, Qt.KeypadModifier), confirms: 1, cancels: 0 },
                { tag: "Return with the cancel button focused", act: d => { findChild(d, "confirmCancelButton").forceActiveFocus(); keyClick(Qt.Key_Return) }, confirms: 0, cancels: 1 },
                { tag: "Enter with the cancel button focused", act: d => { findChild(d, "confirmCancelButton").forceActiveFocus(); keyClick(Qt.Key_Enter, Qt.KeypadModifier) }, confirms: 0, cancels: 1 },
                { tag: "Return with the confirm button focused", act: d => { findChild(d, "confirmButton").forceActiveFocus(); keyClick(Qt.Key_Return) }, confirms: 1, cancels: 0 },
                { tag: "a held Return's repeat", act: d => { keys.press(d, Qt.Key_Return, true); keys.release(d, Qt.Key_Return, true) }, confirms: 0, cancels: 0 },
                { tag: "Escape", act: d => keyClick(Qt.Key_Escape), confirms: 0, cancels: 1 },
                { tag: "backdrop click", act: d => { waitPastDoubleClick(); mouseClick(root, 10, 10) }, confirms: 0, cancels: 1 },
                { tag: "cancel button", act: d => mouseClick(findChild(d, "confirmCancelButton")), confirms: 0, cancels: 1 },
                { tag: "confirm button", act: d => mouseClick(findChild(d, "confirmButton")), confirms: 1, cancels: 0 },
                { tag: "click on the card", act: d => { const c = findChild(d, "dialogCard"); mouseClick(c, 8, 8) }, confirms: 0, cancels: 0 },
                { tag: "Command-Return is not plain Return", act: d => keyClick(Qt.Key_Return, Qt.ControlModifier), confirms: 0, cancels: 0 },
                // The moment after it shows, no answer takes a press (its
                // gate); Escape still cancels.
                { tag: "Return as it shows", soon: true, act: d => keyClick(Qt.Key_Return), confirms: 0, cancels: 0 },
                { tag: "Space on the confirm button as it shows", soon: true, act: d => { findChild(d, "confirmButton").forceActiveFocus(); keyClick(Qt.Key_Space) }, confirms: 0, cancels: 0 },
                { tag: "a click on the confirm button as it shows", soon: true, act: d => mouseClick(findChild(d, "confirmButton")), confirms: 0, cancels: 0 },
                { tag: "a click on the cancel button as it shows", soon: true, act: d => mouseClick(findChild(d, "confirmCancelButton")), confirms: 0, cancels: 0 },
                { tag: "Escape as it shows", soon: true, act: d => keyClick(Qt.Key_Escape), confirms: 0, cancels: 1 },
            ]
        }

        function test_ways_out(data) {
            const dialog = makeDialog()
            if (!data.soon) wait(keys.gateDelay() + 50)
            data.act(dialog)
            compare(confirmSpy.count, data.confirms)
            compare(cancelSpy.count, data.cancels)
        }

        // Longer than a double click lasts.
        function waitPastDoubleClick() {
            wait(Qt.styleHints.mouseDoubleClickInterval + 50)
        }

        function test_clicks_that_opened_the_question_leave_it_open_data() {
            return [
                { tag: "double click", halves: ["pair"] },
                { tag: "slow double click", halves: ["single"] },
                { tag: "triple click", halves: ["pair", "single"] },
            ]
        }
        function test_clicks_that_opened_the_question_leave_it_open(data) {
            // A run in which the machine took longer than a double click
            // between the presses shows nothing, and goes again.
            for (let attempt = 1; !clicksThatOpenedTheQuestion(data); ++attempt) {
                if (attempt === 3) skip("three runs took longer than a double click between the presses")
            }
        }
        function clicksThatOpenedTheQuestion(data) {
            const screen = createTemporaryObject(askingComponent, root)
            waitForRendering(screen)
            const button = findChild(screen, "askButton")
            const point = button.mapToItem(screen, button.width / 2, button.height / 2)
            const firstPress = Date.now()
            mouse.press(screen, point.x, point.y)
            mouse.release(screen, point.x, point.y)
            verify(screen.question.active, "the first click asks")
            waitForRendering(screen)
            // The later clicks land on the backdrop that now lies there.
            for (const half of data.halves) {
                mouse.press(screen, point.x, point.y)
                if (half === "pair") mouse.doubleClick(screen, point.x, point.y)
                mouse.release(screen, point.x, point.y)
            }
            if (Date.now() - firstPress >= Qt.styleHints.mouseDoubleClickInterval) {
                screen.visible = false  // out of the next run's way
                return false
            }
            verify(screen.question.active, "the question is still open")
            compare(screen.cancels, 0)
            // A click on the backdrop once the question has shown cancels.
            waitPastDoubleClick()
            mouse.press(screen, point.x, point.y)
            mouse.release(screen, point.x, point.y)
            compare(screen.cancels, 1)
            verify(!screen.question.active)
            return true
        }

        function test_layout() {
            const dialog = makeDialog()
            const card = findChild(dialog, "dialogCard")
            compare(card.width, 390)
            const message = findChild(dialog, "confirmMessage")
            compare(message.width, 346)
            verify(message.lineCount > 1)
            // The card grows with the wrapped message.
            verify(card.height > message.height + 44)
            verify(Qt.colorEqual(findChild(dialog, "dialogBackdrop").color, K.Palette.alpha(K.Palette.backdrop, 0.25)))
        }
    }
}
