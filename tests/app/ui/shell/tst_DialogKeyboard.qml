import QtQuick
import QtTest
import Kestrand.Kit as K
import Kestrand.Shell
import Kestrand.Fixtures
import "../../../ui/support/Fixtures.js" as F

// A dialog keeps the keyboard and the pointer while it shows: Tab and
// Shift+Tab go round its own buttons, Escape still cancels after them,
// nothing behind the backdrop is hovered or clicked, the control that
// opened it has the keyboard again when it closes, a notice over the
// new-block form takes Return, and a question that replaces an open one
// fades in over it.
Item {
    id: root
    width: 1000
    height: 640

    ContentView { id: view; anchors.fill: parent }
    KeyEvents { id: keys }

    TestCase {
        name: "DialogKeyboard"
        when: windowShown

        readonly property string blockID: "A1B2C3D4-0000-4000-8000-000000000001"

        function init() {
            K.AppState.reset()
            // A notice a failed test left behind would hold every later one.
            ShellCommands.dismissNotice()
            view.selection = "blocks"
            for (const name of ["setupLayer", "confirmationLayer", "addToListLayer"]) {
                tryCompare(findChild(view, name), "visible", false)
            }
            mouseMove(root, 600, 600)
        }

        function focused() { return root.Window.activeFocusItem }
        // A committing control takes presses once it has shown a moment.
        function waitForGate() { wait(keys.gateDelay() + 50) }
        function within(ancestor, item) {
            for (let it = item; it; it = it.parent) {
                if (it === ancestor) return true
            }
            return false
        }
        function ask(title) {
            K.AppState.ask(title, "The block ends now.", "End block", "Keep blocking")
        }
        function openQuestion(title) {
            ask(title)
            const layer = findChild(view, "confirmationLayer")
            tryCompare(layer, "opacity", 1)
            tryVerify(() => layer.dialog && within(layer.dialog, focused()), 1000, "the dialog has the keyboard")
            waitForGate()
            return layer
        }

        function test_tab_goes_round_inside_the_dialog_data() {
            return [
                { tag: "Tab", key: Qt.Key_Tab, modifiers: Qt.NoModifier },
                { tag: "Shift+Tab", key: Qt.Key_Backtab, modifiers: Qt.ShiftModifier },
            ]
        }
        function test_tab_goes_round_inside_the_dialog(data) {
            const layer = openQuestion("End “Deep work” now?")
            const seen = {}
            for (let i = 0; i < 6; ++i) {
                keyClick(data.key, data.modifiers)
                const item = focused()
                verify(within(layer.dialog, item), "press " + (i + 1) + " left the dialog for "
                       + (item ? item.objectName : "nothing"))
                seen[item.objectName] = true
            }
            verify(seen["confirmButton"] && seen["confirmCancelButton"], "both buttons are reached")
            // Escape still cancels, wherever Tab went.
            keyClick(Qt.Key_Escape)
            compare(K.AppState.confirmation, undefined)
            compare(K.AppState.confirmedCount, 0)
            compare(view.selection, "blocks")
        }

        function test_space_after_tabs_never_reaches_the_sidebar() {
            const layer = openQuestion("End “Deep work” now?")
            // Walk to the cancel button, then press it with Space: only the
            // dialog's own buttons ever have the keyboard.
            for (let i = 0; i < 4 && focused().objectName !== "confirmCancelButton"; ++i) {
                keyClick(Qt.Key_Tab)
                verify(focused().objectName.indexOf("sidebarLink_") !== 0)
            }
            compare(focused().objectName, "confirmCancelButton")
            keyClick(Qt.Key_Space)
            compare(K.AppState.confirmation, undefined)
            compare(K.AppState.confirmedCount, 0)
            compare(view.selection, "blocks", "no section switched behind the dialog")
        }

        function test_nothing_behind_the_backdrop_is_hovered_or_clicked() {
            const link = findChild(view, "sidebarLink_lists")
            openQuestion("End “Deep work” now?")
            mouseMove(link, 20, 10)
            wait(50)
            verify(!link.hovered, "the sidebar link under the backdrop is not hovered")
            // A click on the backdrop over a link cancels and does not reach
            // it (once the question has shown longer than a double click).
            wait(Qt.styleHints.mouseDoubleClickInterval + 50)
            mouseClick(link, 20, 10)
            compare(K.AppState.confirmation, undefined)
            compare(view.selection, "blocks")
            tryCompare(findChild(view, "confirmationLayer"), "visible", false)
            mouseMove(link, 22, 12)
            tryVerify(() => link.hovered, 1000, "hover is back once the dialog has gone")
        }

        function test_rows_behind_the_backdrop_are_not_hovered() {
            K.AppState.lists = F.lists()
            view.selection = "lists"
            const row = findChild(view, "siteRow_facebook.com")
            tryVerify(() => row && row.visible)
            waitForRendering(view)
            openQuestion("Delete “Deep work”?")
            mouseMove(row, row.width - 30, row.height / 2)
            wait(50)
            compare(findChild(row, "siteRow_facebook.com_action").opacity, 0, "no row action shows behind the dialog")
            verify(Qt.colorEqual(row.color, "transparent"), "the row is not lit")
        }

        function test_focus_returns_to_the_opener() {
            K.AppState.lists = F.lists()
            K.AppState.hasPlan = true
            K.AppState.blocks = [F.block(blockID, "Morning focus", "soft", 30, F.timed(1, "hours"), [F.deepWork], new Date())]
            const button = findChild(view, "endEarlyButton")
            tryVerify(() => button && button.visible)
            button.forceActiveFocus(Qt.TabFocusReason)
            waitForGate()
            keyClick(Qt.Key_Space)
            const layer = findChild(view, "confirmationLayer")
            tryVerify(() => layer.dialog && within(layer.dialog, focused()))
            compare(findChild(layer, "confirmTitle").text, "End “Morning focus”?")
            keyClick(Qt.Key_Tab)
            keyClick(Qt.Key_Escape)
            tryVerify(() => button.activeFocus, 1000, "the keyboard is back on \u201cEnd early…\u201d")
            tryCompare(layer, "visible", false)
            verify(button.activeFocus)
        }

        // Every question the app asks, as its screen asks it.
        function questions() {
            return [
                { tag: "end a block", title: "End “Morning focus”?", confirm: "End block", keep: "Keep blocking" },
                { tag: "delete a list", title: "Delete “Reading”?", confirm: "Delete list", keep: "Keep list" },
                { tag: "save a schedule hard", title: "Save with a hard lock?", confirm: "Save with hard lock", keep: "Go back" },
                { tag: "delete a schedule", title: "Delete “Workday”?", confirm: "Delete schedule", keep: "Keep schedule" },
                { tag: "turn a schedule on", title: "Turn on “Workday”?", confirm: "Turn on", keep: "Keep off" },
                { tag: "turn a schedule off", title: "Turn off “Workday”?", confirm: "Turn off", keep: "Keep on" },
                { tag: "start the release", title: "Start the 7 days?", confirm: "Start", keep: "Keep hard locks" },
                { tag: "cancel all hard locks", title: "Cancel all hard locks?", confirm: "Cancel hard locks", keep: "Keep hard locks" },
            ]
        }
        // Return presses the button the keyboard is on, reached by Tab: on
        // the keep button nothing happens, on the confirm button the
        // action runs; on the dialog itself it confirms.
        function test_return_presses_the_focused_button_data() {
            const rows = []
            for (const q of questions()) {
                rows.push(Object.assign({}, q, { tag: q.tag + ", keep button", on: "confirmCancelButton", confirmed: 0 }))
                rows.push(Object.assign({}, q, { tag: q.tag + ", confirm button", on: "confirmButton", confirmed: 1 }))
                rows.push(Object.assign({}, q, { tag: q.tag + ", the dialog", on: "", confirmed: 1 }))
            }
            return rows
        }
        function test_return_presses_the_focused_button(data) {
            K.AppState.ask(data.title, "", data.confirm, data.keep)
            const layer = findChild(view, "confirmationLayer")
            tryCompare(layer, "opacity", 1)
            tryVerify(() => layer.dialog && within(layer.dialog, focused()), 1000, "the dialog has the keyboard")
            compare(findChild(layer.dialog, "confirmCancelButton").text, data.keep)
            compare(findChild(layer.dialog, "confirmButton").text, data.confirm)
            waitForGate()
            for (let i = 0; i < 4 && focused().objectName !== data.on; ++i) keyClick(Qt.Key_Tab)
            if (data.on === "") verify(focused() === layer.dialog, "the keyboard is on the dialog")
            else compare(focused().objectName, data.on)
            keyClick(Qt.Key_Return)
            compare(K.AppState.confirmedCount, data.confirmed)
            compare(K.AppState.confirmation, undefined, "the question is answered")
        }

        // A question answered by key whose opener no longer takes the
        // keyboard ("End early…" waits disabled for the stop): the keyboard
        // goes to the screen's first control, not to the screen's loader.
        function test_answer_leaves_the_keyboard_on_a_control_that_shows() {
            K.AppState.lists = F.lists()
            K.AppState.hasPlan = true
            // A block of its own: its stop stays in flight until the end.
            const id = "A1B2C3D4-0000-4000-8000-000000000009"
            K.AppState.blocks = [F.block(id, "Evening quiet", "soft", 30, F.timed(1, "hours"), [F.deepWork], new Date())]
            const button = findChild(view, "endEarlyButton")
            tryVerify(() => button && button.visible)
            for (let i = 0; i < 12 && focused() !== button; ++i) keyClick(Qt.Key_Tab)
            verify(button.activeFocus, "Tab reaches \u201cEnd early…\u201d")
            waitForGate()
            keyClick(Qt.Key_Space)
            const layer = findChild(view, "confirmationLayer")
            tryVerify(() => layer.dialog && within(layer.dialog, focused()))
            waitForGate()
            for (let i = 0; i < 4 && focused().objectName !== "confirmButton"; ++i) keyClick(Qt.Key_Tab)
            keyClick(Qt.Key_Return)
            compare(K.AppState.confirmedCount, 1)
            tryCompare(layer, "visible", false)
            verify(!button.enabled, "the stop runs")
            const newBlock = findChild(view, "newBlockButton")
            tryVerify(() => focused() === newBlock, 1000, "the keyboard is on \u201c+ New block\u201d, not on "
                      + (focused() ? focused() + " " + focused().objectName : "nothing"))
            const stop = K.AppState.commands.filter(c => c.name === "stopBlock")[0]
            K.AppState.finishCommand(stop.ticket, false)
        }

        // "End early…" pressed and answered by key: once the card goes, the
        // keyboard is on the card that takes its place, or on the empty
        // screen's "New block", with its ring.
        function test_an_ended_block_hands_the_keyboard_on_data() {
            const first = "A1B2C3D4-0000-4000-8000-000000000011", second = "A1B2C3D4-0000-4000-8000-000000000012"
            return [
                { tag: "to the next card", ids: [first, second], expect: "blockCard_" + second },
                { tag: "to New block after the last card", ids: [first], expect: "emptyNewBlockButton" },
            ]
        }
        function test_an_ended_block_hands_the_keyboard_on(data) {
            K.AppState.lists = F.lists()
            K.AppState.hasPlan = true
            K.AppState.blocks = data.ids.map((id, i) => F.block(id, "Block " + i, "soft", 30, F.timed(1, "hours"), [F.deepWork], new Date()))
            tryVerify(() => findChild(view, "blockCard_" + data.ids[0]) !== null)
            const button = findChild(findChild(view, "blockCard_" + data.ids[0]), "endEarlyButton")
            tryVerify(() => button.visible)
            for (let i = 0; i < 12 && focused() !== button; ++i) keyClick(Qt.Key_Tab)
            verify(button.activeFocus, "Tab reaches the first \u201cEnd early…\u201d")
            waitForGate()
            keyClick(Qt.Key_Space)
            const layer = findChild(view, "confirmationLayer")
            tryVerify(() => layer.dialog && within(layer.dialog, focused()))
            waitForGate()
            keyClick(Qt.Key_Return)
            compare(K.AppState.confirmedCount, 1)
            tryCompare(layer, "visible", false)
            const stop = K.AppState.commands.filter(c => c.name === "stopBlock")[0]
            K.AppState.blocks = K.AppState.blocks.filter(b => b.id !== data.ids[0])
            K.AppState.finishCommand(stop.ticket, true)
            tryVerify(() => focused() && focused().objectName === data.expect, 2000,
                      "the keyboard is on " + data.expect + ", not on " + (focused() ? focused().objectName : "nothing"))
            const ring = Array.prototype.find.call(focused().children, child => child.hasOwnProperty("gap"))
            verify(ring && ring.visible, "with its ring")
            for (let it = focused(); it; it = it.parent) verify(it.visible, "shown")
        }

        // With the new-block form open and a list ticked, Return on a
        // notice answers the notice and starts no block: the form's Return
        // is its own only while the keyboard is on the Blocks screen.
        function test_return_on_a_notice_over_the_new_block_form_starts_nothing() {
            K.AppState.lists = F.lists()
            K.AppState.hasPlan = true
            tryVerify(() => findChild(view, "emptyNewBlockButton") && findChild(view, "emptyNewBlockButton").visible)
            mouseClick(findChild(view, "emptyNewBlockButton"))
            tryVerify(() => findChild(view, "listChoice_" + F.deepWork) !== null)
            mouseClick(findChild(view, "listChoice_" + F.deepWork))
            verify(findChild(view, "startBlockingButton").enabled)
            K.Updater.checkNote = "Your system\u2019s package manager updates Kestrand."
            ShellCommands.checkForUpdates()
            const layer = findChild(view, "noticeLayer")
            tryVerify(() => layer.dialog && within(layer.dialog, focused()), 1000, "the notice has the keyboard")
            keyClick(Qt.Key_Return)
            compare(ShellCommands.notice, "", "Return answered the notice")
            compare(K.AppState.commands.filter(c => c.name === "startBlock").length, 0, "no block started")
        }

        function test_replacing_a_question_fades() {
            const layer = openQuestion("End “Deep work” now?")
            const first = layer.dialog
            ask("End “Reading” now?")
            // For a moment both show: the old one fading out with its own
            // question, the new one fading in.
            tryVerify(() => layer.dialog !== first, 1000)
            const second = layer.dialog
            verify(first !== null, "the old dialog is still there")
            compare(findChild(first, "confirmTitle").text, "End “Deep work” now?")
            compare(findChild(second, "confirmTitle").text, "End “Reading” now?")
            const slots = [findChild(layer, "dialogSlot0"), findChild(layer, "dialogSlot1")]
            const leaving = slots.find(s => s.item === first)
            const coming = slots.find(s => s.item === second)
            verify(!leaving.enabled, "the old dialog takes no input")
            verify(coming.opacity < 1, "the new one fades in")
            verify(leaving.opacity > 0, "the old one fades out")
            tryVerify(() => leaving.item === null, 2000, "the old dialog goes when it has faded")
            tryCompare(coming, "opacity", 1)
            tryVerify(() => within(second, focused()))
            waitForGate()
            // Return answers the question on screen.
            keyClick(Qt.Key_Return)
            compare(K.AppState.confirmedCount, 1)
            compare(K.AppState.confirmation, undefined)
        }
    }
}
