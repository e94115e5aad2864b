import QtQuick
import QtTest
import Kestrand.Fixtures
import Kestrand.Kit as K
import Kestrand.Lists
import "../../../ui/support/Fixtures.js" as F

// A row's action that is not shown takes no key and no click; the list's
// lock follows the screen's ticking clock and the blocks that start.
Item {
    id: root
    width: 1000
    height: 640

    readonly property string blockID: "A1B2C3D4-0000-4000-8000-000000000001"

    Component {
        id: screenComponent
        ListsView { anchors.fill: parent }
    }

    KeyEvents { id: gateKeys }

    TestCase {
        name: "ListLockAndRows"
        when: windowShown

        // A committing control takes presses once it has shown a moment.
        function waitForGate() { wait(gateKeys.gateDelay() + 50) }

        function init() {
            K.AppState.reset()
            K.AppState.lists = F.lists()
        }
        function makeScreen() {
            mouseMove(root, 5, root.height - 5)
            const screen = createTemporaryObject(screenComponent, root)
            verify(screen)
            waitForRendering(screen)
            mouseClick(findChild(screen, "listRow_" + F.deepWork))
            tryCompare(findChild(screen, "listName"), "text", "Deep work")
            return screen
        }
        function deepWork() { return K.AppState.lists.find(l => l.id === F.deepWork) }
        function isHiddenAction(item) {
            return item !== null && item.objectName.endsWith("_action") && item.opacity === 0
        }

        function test_hidden_remove_takes_no_key() {
            const screen = makeScreen()
            const remove = findChild(screen, "appRow_org.gnome.Chess.desktop_action")
            verify(remove.visible)
            const search = findChild(screen, "listSearchInput")
            mouseMove(root, 5, root.height - 5)
            mouseClick(search)
            verify(search.activeFocus)
            tryCompare(remove, "opacity", 0)
            verify(!remove.enabled, "the pointer is not over the row")
            // Tab from the search field, then Space: a hidden Remove is never
            // reached.
            for (let i = 0; i < 4; ++i) {
                keyClick(Qt.Key_Tab)
                verify(!isHiddenAction(screen.Window.activeFocusItem),
                       "Tab reached " + (screen.Window.activeFocusItem ? screen.Window.activeFocusItem.objectName : ""))
            }
            // Back in the search field, whose Space types a space.
            mouseClick(search)
            remove.forceActiveFocus()
            verify(!remove.activeFocus, "a hidden button takes no focus")
            keyClick(Qt.Key_Space)
            compare(deepWork().apps.length, 1)
            compare(deepWork().sites.length, 3)
            compare(K.AppState.commands.filter(c => c.name === "setList").length, 0)

            // Under the pointer the button shows and acts.
            const row = findChild(screen, "appRow_org.gnome.Chess.desktop")
            mouseMove(row, row.width - 30, row.height / 2)
            tryCompare(remove, "opacity", 1)
            // Rows just made drop presses for a double click's time.
            wait(Qt.styleHints.mouseDoubleClickInterval + 50)
            mouseClick(remove)
            compare(deepWork().apps.length, 0)
        }

        // Shows a list without the pointer over any row.
        function showList(listID) {
            mouseMove(root, 5, root.height - 5)
            const screen = createTemporaryObject(screenComponent, root)
            verify(screen)
            screen.select(listID)
            waitForRendering(screen)
            return screen
        }
        function actionsIn(item) {
            let found = []
            for (let i = 0; i < item.children.length; ++i) {
                const child = item.children[i]
                if (child.objectName.endsWith("_action")) found.push(child)
                found = found.concat(actionsIn(child))
            }
            return found
        }
        function ringOf(item) {
            for (let i = 0; i < item.children.length; ++i) {
                if (item.children[i].hasOwnProperty("gap")) return item.children[i]
            }
            return null
        }
        function textOf(item) {
            for (let i = 0; i < item.children.length; ++i) {
                const child = item.children[i]
                const text = typeof child.text === "string" ? child.text : textOf(child)
                if (text !== "") return text
            }
            return ""
        }

        // Each kind of row action by keys alone, from the search field: Tab
        // stops at each row and then at its action, which shows while its
        // row holds the keyboard; every other row's action stays hidden and
        // out of reach. A row far down scrolls into view.
        function test_keyboard_reaches_row_actions_data() {
            return [
                { tag: "remove", list: F.deepWork, row: "appRow_org.gnome.Chess.desktop", title: "Remove",
                  done: l => l.apps.length === 0 },
                { tag: "enable", list: F.social, row: "siteRow_reddit.com", title: "Enable", disabled: ["reddit.com"],
                  done: l => l.disabledSites.indexOf("reddit.com") < 0 && l.sites.indexOf("reddit.com") >= 0 },
                { tag: "disable far down", list: F.adult, row: "siteRow_adult30.com", title: "Disable",
                  done: l => l.disabledSites.indexOf("adult30.com") >= 0 },
                { tag: "the last entry", list: F.adult, row: "siteRow_adult39.com", title: "Disable",
                  done: l => l.disabledSites.indexOf("adult39.com") >= 0 }
            ]
        }
        function test_keyboard_reaches_row_actions(data) {
            if (data.disabled) {
                K.AppState.lists = F.lists().map(l => l.id === data.list ? Object.assign({}, l, { disabledSites: data.disabled }) : l)
            }
            const screen = showList(data.list)
            const entries = findChild(screen, "listEntries")
            const target = findChild(screen, data.row)
            const action = findChild(screen, data.row + "_action")
            verify(target && action)
            compare(action.opacity, 0)
            const search = findChild(screen, "listSearchInput")
            search.forceActiveFocus()
            keyClick(Qt.Key_Tab)
            // The search field is a stop of the chain too.
            keyClick(Qt.Key_Tab, Qt.ShiftModifier)
            verify(search.activeFocus, "Shift+Tab goes back to the search field")
            keyClick(Qt.Key_Tab)
            for (let i = 0; i < 100 && !target.activeFocus; ++i) {
                const focused = screen.Window.activeFocusItem
                verify(focused && focused.objectName !== "", "Tab stops on a named control")
                if (focused.objectName.endsWith("_action"))
                    verify(focused.opacity > 0 && focused.parent.holdsKeyboard, "an action Tab reaches shows: " + focused.objectName)
                keyClick(Qt.Key_Tab)
            }
            verify(target.activeFocus, "Tab reaches the row " + data.row)
            verify(ringOf(target).visible, "the row shows its focus ring")
            // Whole in the entries' view.
            const flick = entries.contentItem
            const top = target.mapToItem(flick, 0, 0).y
            verify(top >= 0 && top + target.height <= flick.height, "the row is in view at " + top)
            // Its action shows and takes the next Tab; no other row's does.
            verify(action.enabled && action.opacity > 0)
            for (const other of actionsIn(screen)) {
                if (other !== action) verify(!other.enabled && other.opacity === 0, other.objectName + " stays hidden")
            }
            compare(textOf(action), data.title)
            keyClick(Qt.Key_Tab)
            verify(action.activeFocus, "Tab reaches " + data.title)
            verify(ringOf(action).visible)
            // Its ring shows whole in the view, also on the last row.
            const ring = ringOf(action)
            const ringTop = ring.mapToItem(flick, 0, 0).y
            verify(ringTop >= 0 && ringTop + ring.height <= flick.height + 0.5, "the action's ring is in view at " + ringTop)
            verify(action.opacity > 0)
            keyClick(Qt.Key_Tab, Qt.ShiftModifier)
            verify(target.activeFocus, "Shift+Tab goes back to the row")
            keyClick(Qt.Key_Tab)
            waitForGate()
            keyClick(Qt.Key_Space)
            verify(data.done(K.AppState.lists.find(l => l.id === data.list)), data.title + " acted")
            compare(K.AppState.commands.filter(c => c.name === "setList").length, 1)
        }

        function test_block_ending_on_the_clock_unlocks_the_list() {
            // A one-minute block with 3 s left.
            K.AppState.blocks = [F.block(root.blockID, "Morning focus", "soft", 57, F.timed(1, "minutes"), [F.deepWork], new Date())]
            const screen = makeScreen()
            const note = findChild(screen, "lockNote")
            compare(note.text, "Locked by “Morning focus”")
            verify(note.visible)
            verify(!findChild(screen, "addEntriesButton").visible)
            verify(!findChild(screen, "siteRow_youtube.com_action").visible, "no row action while locked")
            // Nothing but the clock moves: the block is still in the plan.
            tryVerify(() => !note.visible, 8000, "the lock lifts when the block ends")
            verify(findChild(screen, "addEntriesButton").visible)
            // The rows offer their action again.
            tryVerify(() => findChild(screen, "siteRow_youtube.com_action").visible)
        }

        function test_block_starting_while_shown_locks_the_list() {
            const screen = makeScreen()
            verify(findChild(screen, "addEntriesButton").visible)
            verify(!findChild(screen, "lockNote").visible)
            K.AppState.blocks = [F.block(root.blockID, "Evening quiet", "hard", 0, F.forever(), [F.deepWork], new Date())]
            tryVerify(() => findChild(screen, "lockNote").visible)
            compare(findChild(screen, "lockNote").text, "Locked by “Evening quiet”")
            verify(!findChild(screen, "addEntriesButton").visible)
        }
    }
}
