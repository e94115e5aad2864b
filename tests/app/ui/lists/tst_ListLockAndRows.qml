import QtQuick
import QtTest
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

    TestCase {
        name: "ListLockAndRows"
        when: windowShown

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
            mouseClick(remove)
            compare(deepWork().apps.length, 0)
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
