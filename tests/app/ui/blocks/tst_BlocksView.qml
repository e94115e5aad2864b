import QtQuick
import QtTest
import Kestrand.Fixtures
import Kestrand.Kit as K
import Kestrand.Blocks
import "../../../ui/support/Fixtures.js" as F

// The Blocks screen against the fake state, driven with real clicks and
// keys: one start per double click, a refused start keeps the form, Return
// on a focused button presses it, Return in the duration editor does not
// start, a form whose only list was deleted cannot start, and "End early…"
// asks before it stops.
Item {
    id: root
    width: 900
    height: 700

    Component {
        id: screenComponent
        BlocksView { anchors.fill: parent; runsClock: false }
    }

    KeyEvents { id: gateKeys }

    TestCase {
        name: "BlocksView"
        when: windowShown

        // A committing control takes presses once it has shown a moment.
        function waitForGate() { wait(gateKeys.gateDelay() + 50) }

        function init() {
            K.AppState.reset()
            K.AppState.lists = F.lists()
            K.AppState.hasPlan = true
        }

        function makeScreen() {
            const screen = createTemporaryObject(screenComponent, root)
            verify(screen)
            waitForRendering(screen)
            return screen
        }

        function commands(name) { return K.AppState.commands.filter(c => c.name === name) }

        function openFormWithDeepWork(screen) {
            mouseClick(findChild(screen, "emptyNewBlockButton"))
            tryVerify(() => screen.form !== null)
            waitForRendering(screen)
            mouseClick(findChild(screen, "listChoice_" + F.deepWork))
            return findChild(screen, "startBlockingButton")
        }

        function test_empty_plan_and_no_plan() {
            let screen = makeScreen()
            verify(findChild(screen, "emptyNewBlockButton").visible)
            verify(!findChild(screen, "newBlockButton").visible)
            K.AppState.hasPlan = false
            K.AppState.daemon.status = "notRunning"
            tryVerify(() => findChild(screen, "planUnavailable").visible)
            compare(findChild(screen, "planUnavailableTitle").text, "Kestrand cannot show your blocks")
        }

        // By keys alone, each step leaves the keyboard on a control that
        // shows: opening the form puts it on the form's first control, Back
        // puts it back on the button that opened the form, and a unit chosen
        // from the duration's list puts it back on the unit field. A step
        // with `repeat` presses its key until the control is reached.
        function test_the_keyboard_rests_on_a_control_that_shows_data() {
            const firstList = "listChoice_" + F.social
            return [
                { tag: "New block and Back on the empty screen", blocks: 0, steps: [
                    { key: Qt.Key_Tab, expect: "emptyNewBlockButton" },
                    { key: Qt.Key_Space, expect: firstList },
                    { key: Qt.Key_Backtab, expect: "sectionBackButton" },
                    { key: Qt.Key_Space, expect: "emptyNewBlockButton" },
                ] },
                { tag: "New block and Back beside a running block", blocks: 1, steps: [
                    { key: Qt.Key_Tab, expect: "newBlockButton" },
                    { key: Qt.Key_Space, expect: firstList },
                    { key: Qt.Key_Backtab, expect: "sectionBackButton" },
                    { key: Qt.Key_Space, expect: "newBlockButton" },
                ] },
                { tag: "a duration unit chosen by key", blocks: 0, steps: [
                    { key: Qt.Key_Tab, expect: "emptyNewBlockButton" },
                    { key: Qt.Key_Space, expect: firstList },
                    { key: Qt.Key_Tab, repeat: true, expect: "durationField" },
                    { key: Qt.Key_Space, expect: "" },
                    { key: Qt.Key_Tab, repeat: true, expect: "durationUnitField" },
                    { key: Qt.Key_Space, expect: "durationUnitField" },
                    { key: Qt.Key_Tab, expect: "durationUnit_minutes" },
                    { key: Qt.Key_Space, expect: "durationUnitField" },
                    { key: Qt.Key_Escape, expect: "durationField" },
                ] },
            ]
        }
        function test_the_keyboard_rests_on_a_control_that_shows(data) {
            if (data.blocks > 0) {
                K.AppState.blocks = [F.block("A1B2C3D4-0000-4000-8000-000000000001", "Morning focus", "soft", 30,
                                             F.timed(1, "hours"), [F.deepWork], new Date())]
            }
            const screen = makeScreen()
            const focused = () => screen.Window.activeFocusItem
            const shows = item => {
                for (let it = item; it; it = it.parent) { if (!it.visible) return false }
                return !!item
            }
            const name = () => focused() ? focused().objectName : "nothing"
            for (let i = 0; i < data.steps.length; ++i) {
                const step = data.steps[i]
                const modifiers = step.key === Qt.Key_Backtab ? Qt.ShiftModifier : Qt.NoModifier
                keyClick(step.key, modifiers)
                for (let n = 0; step.repeat && n < 20 && name() !== step.expect; ++n) keyClick(step.key, modifiers)
                if (step.expect === "") {
                    // The duration editor takes the keyboard itself.
                    tryVerify(() => findChild(screen, "durationPopup").opened)
                    continue
                }
                tryVerify(() => name() === step.expect, 1000,
                          "step " + (i + 1) + ": the keyboard is on " + step.expect + ", not on " + name() + " " + focused())
                verify(shows(focused()), "step " + (i + 1) + ": " + step.expect + " shows")
            }
            if (data.tag === "a duration unit chosen by key") compare(findChild(screen, "durationField").title, "2 minutes")
        }

        // Tab until the keyboard is on the control named `name`.
        function tabTo(screen, name) {
            const focused = () => screen.Window.activeFocusItem
            for (let i = 0; i < 30 && !(focused() && focused().objectName === name); ++i) keyClick(Qt.Key_Tab)
            compare(focused() ? focused().objectName : "nothing", name)
        }

        // Return on a focused button of the form presses that button and
        // starts no block; Return afterwards in a field, on a list's tick
        // box or on the form itself starts the block with the form's choices.
        function test_return_presses_the_focused_button_data() {
            return [
                { tag: "Back", button: "sectionBackButton", closes: true },
                { tag: "Or set a weekly schedule, then the duration field", button: "scheduleLink",
                  opened: ["schedules"], then: "durationField", lock: "soft" },
                { tag: "Hard lock, then a list's tick box", button: "lockMode_hard",
                  opened: [], then: "listChoice_" + F.deepWork, lock: "hard" },
                { tag: "Soft lock after Hard lock, then the form", button: "lockMode_soft", before: "lockMode_hard",
                  opened: [], then: "", lock: "soft" },
                { tag: "a list's Edit, then the form", button: "listChoiceEdit_" + F.deepWork,
                  opened: ["lists"], listToOpen: F.deepWork, then: "", lock: "soft" },
                { tag: "Hard lock with no list ticked, then a list ticked by Space", button: "lockMode_hard",
                  unticked: true, opened: [], then: "listChoice_" + F.deepWork, lock: "hard" },
            ]
        }
        function test_return_presses_the_focused_button(data) {
            const screen = makeScreen()
            const opened = []
            screen.openSection = section => opened.push(section)
            openFormWithDeepWork(screen)
            if (data.unticked) mouseClick(findChild(screen, "listChoice_" + F.deepWork))
            if (data.before) mouseClick(findChild(screen, data.before))
            tabTo(screen, data.button)
            keyClick(Qt.Key_Return)
            compare(commands("startBlock").length, 0, "Return on " + data.button + " starts no block")
            if (data.closes) {
                verify(!screen.screenModel.isMakingBlock, "Back closed the form")
                tryCompare(screen.Window.activeFocusItem, "objectName", "emptyNewBlockButton")
                return
            }
            verify(screen.screenModel.isMakingBlock)
            compare(opened, data.opened)
            compare(K.AppState.listToOpen, data.listToOpen || "")
            const lockText = data.lock === "hard" ? "Hard lock" : "Soft lock"
            if (data.unticked) {
                compare(findChild(screen, "newBlockSummary").text, "Choose at least one list")
                compare(screen.form.model.lock, data.lock)
                tabTo(screen, data.then)
                keyClick(Qt.Key_Space)
            }
            compare(findChild(screen, "newBlockSummary").text, "Deep work · 2 hours · " + lockText)
            if (data.then !== "") {
                tabTo(screen, data.then)
            } else {
                // The keyboard leaves the button for the form itself.
                screen.Window.activeFocusItem.focus = false
                let it = screen.Window.activeFocusItem
                verify(it.objectName === "", "on no named control: " + it.objectName)
                while (it && it !== screen.form) it = it.parent
                verify(it === screen.form, "the keyboard is in the form")
            }
            // Not before "Start blocking" has shown enabled a moment.
            waitForGate()
            keyClick(Qt.Key_Return)
            compare(commands("startBlock").length, 1, "Return in the default place starts the block")
            compare(commands("startBlock")[0].args[0], [F.deepWork])
            compare(commands("startBlock")[0].args[1], data.lock)
        }

        function test_double_click_sends_one_start() {
            const screen = makeScreen()
            const start = openFormWithDeepWork(screen)
            verify(start.enabled)
            compare(findChild(screen, "newBlockSummary").text, "Deep work · 2 hours · Soft lock")
            waitForGate()
            // A double click, and a third click within the interval.
            mouseDoubleClickSequence(start)
            mouseClick(start)
            compare(commands("startBlock").length, 1)
            const sent = commands("startBlock")[0]
            compare(sent.args[0], [F.deepWork])
            compare(sent.args[1], "soft")
            compare(sent.args[2].kind, "timed")
            compare(sent.args[2].amount, 2)
            // A refusal leaves the form open with its choices; the next press sends again.
            K.AppState.finishCommand(sent.ticket, false)
            verify(screen.screenModel.isMakingBlock)
            compare(findChild(screen, "newBlockSummary").text, "Deep work · 2 hours · Soft lock")
            waitForGate()
            mouseClick(start)
            compare(commands("startBlock").length, 2)
            K.AppState.finishCommand(commands("startBlock")[1].ticket, true)
            verify(!screen.screenModel.isMakingBlock)
        }

        function test_return_in_duration_editor_does_not_start() {
            const screen = makeScreen()
            openFormWithDeepWork(screen)
            mouseClick(findChild(screen, "durationField"))
            const amount = findChild(screen, "durationAmount")
            tryVerify(() => amount.visible)
            mouseClick(amount)
            keyClick(Qt.Key_Backspace)
            keyClick(Qt.Key_4)
            keyClick(Qt.Key_5)
            keyClick(Qt.Key_Return)  // closes the editor only
            tryVerify(() => !findChild(screen, "durationPopup").opened)
            compare(commands("startBlock").length, 0)
            compare(findChild(screen, "newBlockSummary").text, "Deep work · 45 hours · Soft lock")
            waitForGate()
            keyClick(Qt.Key_Return)  // now the window's default action starts
            compare(commands("startBlock").length, 1)
            compare(commands("startBlock")[0].args[2].amount, 45)
        }

        // A held Return in the amount box (or a second tap as the editor
        // closes) closes the editor and starts nothing: the form's Return is
        // a shortcut, matched before any control sees the key, and takes no
        // repeat; a new press starts the block.
        function test_held_return_in_duration_editor_does_not_start_data() {
            return [
                { tag: "Return held", key: Qt.Key_Return },
                { tag: "keypad Enter held", key: Qt.Key_Enter },
            ]
        }
        function test_held_return_in_duration_editor_does_not_start(data) {
            const screen = makeScreen()
            openFormWithDeepWork(screen)
            mouseClick(findChild(screen, "durationField"))
            const amount = findChild(screen, "durationAmount")
            tryVerify(() => amount.visible)
            mouseClick(amount)
            waitForGate()
            gateKeys.viaShortcuts(amount, data.key, true, false)
            tryVerify(() => !findChild(screen, "durationPopup").opened)
            // The closed editor's box is in no window: the keys go to the screen's.
            for (let i = 0; i < 6; ++i) {
                wait(30)  // the system's repeat rate
                gateKeys.viaShortcuts(screen, data.key, true, true)
            }
            gateKeys.viaShortcuts(screen, data.key, false, false)
            compare(commands("startBlock").length, 0, "a held key starts nothing")
            // The closed editor uncovered the form: a deliberate press waits
            // out "Start blocking"'s gate.
            waitForGate()
            gateKeys.viaShortcuts(screen, data.key, true, false)
            gateKeys.viaShortcuts(screen, data.key, false, false)
            compare(commands("startBlock").length, 1, "a new press starts the block")
        }

        // The editor by keys alone: Space opens it, Tab walks Timed, Forever
        // and the amount box; Escape closes it and the keyboard is back on
        // the field, its ring showing.
        function test_duration_editor_by_keyboard() {
            const screen = makeScreen()
            screen.screenModel.isMakingBlock = true
            tryVerify(() => screen.form !== null)
            waitForRendering(screen)
            const field = findChild(screen, "durationField")
            const popup = findChild(screen, "durationPopup")
            const amount = findChild(screen, "durationAmount")
            field.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Space)
            tryVerify(() => popup.opened)
            const editorItem = name => findChild(popup.contentItem, name)
            const reached = []
            for (let i = 0; i < 6 && !amount.activeFocus; ++i) {
                keyClick(Qt.Key_Tab)
                const focused = screen.Window.activeFocusItem
                reached.push(focused ? focused.objectName : "")
            }
            verify(amount.activeFocus, "Tab reaches the amount box: " + reached.join(", "))
            compare(reached.slice(0, 3), ["durationTimed", "durationForever", "durationAmount"])
            keyClick(Qt.Key_Backspace)
            keyClick(Qt.Key_4)
            keyClick(Qt.Key_5)
            // After the amount, the unit field, then Done.
            keyClick(Qt.Key_Tab)
            verify(editorItem("durationUnitField").activeFocus)
            keyClick(Qt.Key_Tab, Qt.ShiftModifier)
            verify(amount.activeFocus)
            keyClick(Qt.Key_Escape)
            tryVerify(() => !popup.opened)
            verify(field.activeFocus, "the keyboard is back on the duration field")
            verify(K.KeyboardUse.isActive)
            let ring = null
            for (let i = 0; i < field.children.length; ++i) {
                if (field.children[i].hasOwnProperty("gap")) ring = field.children[i]
            }
            verify(ring && ring.visible, "the field shows its focus ring")
            compare(field.title, "45 hours")
            // Escape before any Tab, while the popup itself holds the keys.
            keyClick(Qt.Key_Space)
            tryVerify(() => popup.opened)
            verify(!field.activeFocus)
            keyClick(Qt.Key_Escape)
            tryVerify(() => !popup.opened)
            verify(field.activeFocus, "Escape from the open editor gives the field the keyboard")
            compare(commands("startBlock").length, 0)
        }

        // Every text shown inside an item, depth first.
        function textsIn(item) {
            let texts = []
            if (!item || item.visible === false) return texts
            if (typeof item.text === "string" && item.text !== "") texts.push(item.text)
            for (let i = 0; i < item.children.length; ++i) texts = texts.concat(textsIn(item.children[i]))
            return texts
        }

        function test_unit_rows_follow_the_amount() {
            const screen = makeScreen()
            openFormWithDeepWork(screen)
            mouseClick(findChild(screen, "durationField"))
            const amount = findChild(screen, "durationAmount")
            tryVerify(() => amount.visible)
            waitForRendering(amount)
            mouseClick(findChild(screen, "durationUnitField"))
            // The rows live in the popup, outside the screen's object tree.
            const unitRow = unit => findChild(findChild(screen, "durationPopup").contentItem, "durationUnit_" + unit)
            const rows = () => ["minutes", "hours", "days"].map(u => textsIn(unitRow(u)).join(""))
            tryVerify(() => unitRow("hours") && unitRow("hours").visible)
            waitForRendering(unitRow("hours"))
            compare(rows(), ["minutes", "hours", "days"])
            mouseClick(amount)
            keyClick(Qt.Key_Backspace)
            keyClick(Qt.Key_1)
            compare(findChild(screen, "durationUnitField").title, "hour")
            compare(rows(), ["minute", "hour", "day"])
            keyClick(Qt.Key_0)
            compare(rows(), ["minutes", "hours", "days"])
            // Reopened on an amount of 1, the rows start singular.
            keyClick(Qt.Key_Backspace)
            keyClick(Qt.Key_Escape)
            tryVerify(() => !findChild(screen, "durationPopup").opened)
            mouseClick(findChild(screen, "durationField"))
            tryVerify(() => findChild(screen, "durationAmount").visible)
            waitForRendering(findChild(screen, "durationAmount"))
            mouseClick(findChild(screen, "durationUnitField"))
            tryVerify(() => unitRow("days") && unitRow("days").visible)
            compare(rows(), ["minute", "hour", "day"])
        }

        function test_deleted_only_choice_cannot_start() {
            const screen = makeScreen()
            const start = openFormWithDeepWork(screen)
            verify(start.enabled)
            K.AppState.lists = F.lists().filter(l => l.id !== F.deepWork)
            tryVerify(() => !start.enabled)
            compare(findChild(screen, "newBlockSummary").text, "Choose at least one list")
            mouseClick(start)
            keyClick(Qt.Key_Return)
            compare(commands("startBlock").length, 0)
        }

        function test_end_early_asks_then_stops_once() {
            const now = new Date()
            K.AppState.blocks = [
                F.block("A1B2C3D4-0000-4000-8000-000000000001", "Morning focus", "soft", 30, F.timed(1, "minutes"), [F.deepWork], now),
                F.block("A1B2C3D4-0000-4000-8000-000000000002", "Evening quiet", "hard", 60, F.forever(), [F.gambling], now)
            ]
            const screen = makeScreen()
            screen.now = now
            const cards = findChild(screen, "blockCards")
            tryVerify(() => cards.visible)
            const ends = []
            const countdowns = []
            function collect(item) {
                const kids = item.children || []
                for (let i = 0; i < kids.length; ++i) {
                    const child = kids[i]
                    if (child.objectName === "endEarlyButton" && child.visible) ends.push(child)
                    if (child.objectName === "countdown") countdowns.push(child.text)
                    collect(child)
                }
            }
            collect(cards)
            compare(countdowns, ["Less than a minute left", "No end"])
            compare(ends.length, 1)  // the hard block has no way to stop it
            waitForGate()
            mouseClick(ends[0])
            compare(K.AppState.confirmation.title, "End “Morning focus”?")
            compare(K.AppState.confirmation.confirmTitle, "End block")
            compare(commands("stopBlock").length, 0)
            K.AppState.confirm()
            compare(commands("stopBlock").length, 1)
            compare(commands("stopBlock")[0].args[0], "A1B2C3D4-0000-4000-8000-000000000001")
        }

        // Item geometry in the screen's coordinates.
        function box(screen, item) {
            const p = item.mapToItem(screen, 0, 0)
            return { left: p.x, right: p.x + item.width, top: p.y, bottom: p.y + item.height }
        }

        function test_long_texts_elide_beside_their_neighbours() {
            const now = new Date()
            const longName = "A block with a very long name that runs on and on across the whole card and further still"
            K.AppState.blocks = [F.block("A1B2C3D4-0000-4000-8000-000000000003", longName, "hard", 60, F.timed(3, "days"), [F.deepWork], now)]
            const screen = makeScreen()
            screen.now = now
            waitForRendering(screen)
            const name = findChild(screen, "blockName")
            const badge = findChild(screen, "blockLockBadge")
            const countdown = findChild(screen, "countdown")
            const range = findChild(screen, "timeRange")
            verify(name.truncated, "the name is cut with an ellipsis")
            verify(box(screen, name).right <= box(screen, badge).left, "name before badge")
            verify(box(screen, badge).right <= Math.min(box(screen, countdown).left, box(screen, range).left), "badge before the countdown")
            verify(!countdown.truncated && !range.truncated, "the countdown and the span are never cut")

            // The form's summary with many long names stops before "Start blocking".
            const many = F.lists().map(l => Object.assign({}, l, { name: l.name + " with a long name for the summary line" }))
            K.AppState.lists = many
            K.AppState.blocks = []
            const form = makeScreen()
            mouseClick(findChild(form, "emptyNewBlockButton"))
            tryVerify(() => form.form !== null)
            waitForRendering(form)
            mouseClick(findChild(form, "listChoice_" + F.deepWork))
            mouseClick(findChild(form, "listChoice_" + F.news))
            waitForRendering(form)
            const summary = findChild(form, "newBlockSummary")
            const start = findChild(form, "startBlockingButton")
            verify(summary.text.indexOf("Deep work with a long name") === 0, summary.text)
            verify(summary.truncated, "the summary is cut with an ellipsis")
            verify(box(form, summary).right <= box(form, start).left, "summary before the button")
        }

        function test_tick_removes_ended_blocks() {
            const screen = makeScreen()
            const before = K.AppState.removeEndedCalls
            screen.tick(new Date())
            compare(K.AppState.removeEndedCalls, before + 1)
        }
    }
}
