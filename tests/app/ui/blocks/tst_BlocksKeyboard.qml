import QtQuick
import QtTest
import Kestrand.Fixtures
import Kestrand.Kit as K
import Kestrand.Blocks
import "../../../ui/support/Fixtures.js" as F

// Where the keyboard is on the Blocks screen at the smallest window: a
// block started by keys shows its new card with the keyboard on it, a block
// ended by keys leaves the keyboard on a control that shows, and the
// duration's unit list follows Up, Down, Return and Space with its place in
// sight.
Item {
    id: root
    // The window's detail column at the smallest window.
    width: 780
    height: 640

    Component {
        id: screenComponent
        BlocksView { anchors.fill: parent; runsClock: false }
    }

    KeyEvents { id: gateKeys }

    TestCase {
        name: "BlocksKeyboard"
        when: windowShown

        // A committing control takes presses once it has shown a moment.
        function waitForGate() { wait(gateKeys.gateDelay() + 50) }

        readonly property string firstID: "A1B2C3D4-0000-4000-8000-000000000001"
        readonly property string secondID: "A1B2C3D4-0000-4000-8000-000000000002"
        readonly property string newID: "A1B2C3D4-0000-4000-8000-0000000000FF"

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
        function focused() { return root.Window.activeFocusItem }
        function focusedName() { return focused() ? focused().objectName : "nothing" }
        function shows(item) {
            for (let it = item; it; it = it.parent) { if (!it.visible) return false }
            return !!item
        }
        // The item lies inside every scroll view it sits in.
        function inSight(item) {
            for (let it = item.parent; it; it = it.parent) {
                if (!(it instanceof Flickable)) continue
                const r = item.mapToItem(it, 0, 0, item.width, item.height)
                if (r.y < 0 || r.y + r.height > it.height + 0.5) return false
            }
            return true
        }
        function block(id, name, startedAgo) {
            return F.block(id, name, "soft", startedAgo, F.timed(1, "hours"), [F.deepWork], new Date())
        }
        function tabTo(name) {
            for (let i = 0; i < 40 && focusedName() !== name; ++i) keyClick(Qt.Key_Tab)
            compare(focusedName(), name)
        }

        // By keys alone: New block, a list ticked, Start blocking. Once the
        // service has answered and the plan holds the new block, the keyboard
        // is on the new block's card, in sight, not on an "End early…".
        function test_a_started_block_takes_the_keyboard_data() {
            return [
                { tag: "from the empty screen, plan first", running: 0, opener: "emptyNewBlockButton", planFirst: true },
                { tag: "from the empty screen, answer first", running: 0, opener: "emptyNewBlockButton", planFirst: false },
                { tag: "beside running blocks, plan first", running: 3, opener: "newBlockButton", planFirst: true },
                { tag: "beside running blocks, answer first", running: 3, opener: "newBlockButton", planFirst: false },
            ]
        }
        function test_a_started_block_takes_the_keyboard(data) {
            const running = []
            for (let i = 0; i < data.running; ++i) running.push(block("A1B2C3D4-0000-4000-8000-00000000000" + i, "Block " + i, 600))
            K.AppState.blocks = running
            const screen = makeScreen()
            tabTo(data.opener)
            keyClick(Qt.Key_Space)
            tryVerify(() => screen.form !== null)
            tabTo("listChoice_" + F.deepWork)
            keyClick(Qt.Key_Space)
            tabTo("startBlockingButton")
            waitForGate()
            keyClick(Qt.Key_Space)
            compare(commands("startBlock").length, 1)
            const planned = running.concat([block(newID, "Deep work", 0)])
            if (data.planFirst) K.AppState.blocks = planned
            K.AppState.finishCommand(commands("startBlock")[0].ticket, true)
            if (!data.planFirst) {
                wait(0)
                K.AppState.blocks = planned
            }
            tryVerify(() => focusedName() === "blockCard_" + newID, 2000, "the keyboard is on the new card, not on " + focusedName())
            verify(shows(focused()))
            tryVerify(() => inSight(focused()), 1000, "the new card is in sight")
        }

        // "End early…" pressed by keys and answered: when the card goes,
        // the keyboard goes to a control that shows.
        function test_an_ended_block_leaves_the_keyboard_on_a_control_that_shows_data() {
            return [
                { tag: "the last block", blocks: [firstID], expect: "emptyNewBlockButton" },
                { tag: "one of two blocks", blocks: [firstID, secondID], expect: "blockCard_" + secondID },
            ]
        }
        function test_an_ended_block_leaves_the_keyboard_on_a_control_that_shows(data) {
            K.AppState.blocks = data.blocks.map((id, i) => block(id, "Block " + i, 600))
            const screen = makeScreen()
            // The first "End early…" in the Tab chain is the first card's.
            tabTo("endEarlyButton")
            waitForGate()
            keyClick(Qt.Key_Space)
            K.AppState.confirm()
            compare(commands("stopBlock").length, 1)
            compare(commands("stopBlock")[0].args[0], firstID)
            K.AppState.blocks = K.AppState.blocks.filter(b => b.id !== firstID)
            K.AppState.finishCommand(commands("stopBlock")[0].ticket, true)
            tryVerify(() => focusedName() === data.expect, 2000, "the keyboard is on " + data.expect + ", not on " + focusedName())
            verify(shows(focused()))
        }

        // Return on the closed unit field opens its list, as Space does;
        // Return then picks the keyboard's place and closes it.
        function test_return_opens_the_closed_unit_field() {
            const screen = makeScreen()
            tabTo("emptyNewBlockButton")
            keyClick(Qt.Key_Space)
            tryVerify(() => screen.form !== null)
            tabTo("durationField")
            keyClick(Qt.Key_Space)
            const popup = findChild(screen, "durationPopup")
            tryVerify(() => popup.opened)
            tabTo("durationUnitField")
            const field = focused()
            verify(!field.isOpen)
            keyClick(Qt.Key_Return)
            tryVerify(() => field.isOpen, 1000, "Return opens the list")
            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_Return)
            tryVerify(() => !field.isOpen, 1000, "Return picks and closes it")
            compare(findChild(screen, "durationField").title, "2 days")
            compare(focusedName(), "durationUnitField")
            verify(popup.opened, "the editor stays open")
        }

        // The open unit list: Up and Down move the keyboard's place (shown
        // on its row), Return or Space picks it; from a row, Up and Down take
        // the keyboard along.
        function test_the_unit_list_by_keys_data() {
            return [
                { tag: "Down, Return", keys: [Qt.Key_Down, Qt.Key_Return], place: "days", picked: "2 days" },
                { tag: "Up, Up, Space", keys: [Qt.Key_Up, Qt.Key_Up, Qt.Key_Space], place: "minutes", picked: "2 minutes" },
                { tag: "Down past the last row, Return", keys: [Qt.Key_Down, Qt.Key_Down, Qt.Key_Down, Qt.Key_Return], place: "days", picked: "2 days" },
                { tag: "Return at once keeps the unit", keys: [Qt.Key_Return], place: "hours", picked: "2 hours" },
                { tag: "Tab to a row, Up, Space", keys: [Qt.Key_Tab, Qt.Key_Up, Qt.Key_Space], place: "minutes", picked: "2 minutes",
                  onRow: "durationUnit_minutes" },
            ]
        }
        function test_the_unit_list_by_keys(data) {
            const screen = makeScreen()
            tabTo("emptyNewBlockButton")
            keyClick(Qt.Key_Space)
            tryVerify(() => screen.form !== null)
            tabTo("durationField")
            keyClick(Qt.Key_Space)
            const popup = findChild(screen, "durationPopup")
            tryVerify(() => popup.opened)
            const inEditor = name => findChild(popup.contentItem, name)
            tabTo("durationUnitField")
            keyClick(Qt.Key_Space)
            const unitField = inEditor("durationUnitField")
            tryVerify(() => unitField.isOpen)
            const placeShown = unit => {
                const fill = findChild(inEditor("durationUnit_" + unit), "durationUnitPlace")
                return !!fill && shows(fill)
            }
            verify(placeShown("hours"), "the list opens with its place on the chosen unit")
            for (let i = 0; i < data.keys.length - 1; ++i) keyClick(data.keys[i])
            for (const unit of ["minutes", "hours", "days"]) {
                compare(placeShown(unit), unit === data.place, unit + (unit === data.place ? " shows" : " does not show") + " the place")
            }
            if (data.onRow) compare(focusedName(), data.onRow)
            keyClick(data.keys[data.keys.length - 1])
            tryVerify(() => !unitField.isOpen)
            compare(findChild(screen, "durationField").title, data.picked)
            compare(focusedName(), "durationUnitField")
            verify(popup.opened, "the editor stays open")
            compare(commands("startBlock").length, 0)
        }
    }
}
