import QtQuick
import QtTest
import Kestrand.Kit as K
import Kestrand.Lists
import "../../../ui/support/Fixtures.js" as F

// The Lists screen with real clicks and keys: a rename goes to the list it
// was typed for even when another list is selected before Return; entries
// are searched and switched off; a locked list takes no change.
Item {
    id: root
    width: 1000
    height: 640

    Component {
        id: screenComponent
        ListsView { anchors.fill: parent }
    }

    TestCase {
        name: "ListsView"
        when: windowShown

        function init() {
            K.AppState.reset()
            K.AppState.lists = F.lists()
        }
        function makeScreen() {
            const screen = createTemporaryObject(screenComponent, root)
            verify(screen)
            waitForRendering(screen)
            return screen
        }
        function listNamed(id) { return K.AppState.lists.find(l => l.id === id) }
        function setListCalls() { return K.AppState.commands.filter(c => c.name === "setList") }

        function test_rename_stays_with_its_list_when_another_is_selected() {
            const screen = makeScreen()
            mouseClick(findChild(screen, "listRow_" + F.deepWork))
            tryCompare(findChild(screen, "listName"), "text", "Deep work")
            mouseClick(findChild(screen, "listName"))
            const field = findChild(screen, "listNameField")
            tryVerify(() => field.visible && field.activeFocus)
            field.selectAll()
            keyClick(Qt.Key_F)
            keyClick(Qt.Key_O)
            keyClick(Qt.Key_C)
            keyClick(Qt.Key_U)
            keyClick(Qt.Key_S)
            // Another list is chosen before Return: the typed name must not land there.
            mouseClick(findChild(screen, "listRow_" + F.news))
            tryCompare(findChild(screen, "listName"), "text", "News")
            compare(listNamed(F.news).name, "News")
            // Taken as typed, by the list it was typed for.
            tryCompare(listNamed(F.deepWork), "name", "focus")
            compare(setListCalls().length, 1)
        }

        function test_new_list_is_named_on_return() {
            const screen = makeScreen()
            mouseClick(findChild(screen, "newListButton"))
            const lists = K.AppState.lists
            compare(lists.length, 6)
            const fresh = lists[5]
            compare(fresh.name, "")
            const field = findChild(screen, "listNameField")
            tryVerify(() => field.visible && field.activeFocus)
            keyClick(Qt.Key_D)
            keyClick(Qt.Key_W)
            keyClick(Qt.Key_Return)
            tryCompare(findChild(screen, "listName"), "text", "dw")
            compare(listNamed(fresh.id).name, "dw")
            compare(listNamed(fresh.id).markText, "D")
        }

        function test_search_and_switch_off_in_a_built_in_list() {
            const screen = makeScreen()
            const search = findChild(screen, "listSearchInput")
            mouseClick(search)
            keyClick(Qt.Key_R)
            keyClick(Qt.Key_E)
            keyClick(Qt.Key_D)
            tryVerify(() => findChild(screen, "siteRow_reddit.com") !== null && findChild(screen, "siteRow_x.com") === null)
            const row = findChild(screen, "siteRow_reddit.com")
            mouseMove(row, row.width - 30, row.height / 2)
            const action = findChild(screen, "siteRow_reddit.com_action")
            tryCompare(action, "opacity", 1)
            // Rows just made drop presses for a double click's time.
            wait(Qt.styleHints.mouseDoubleClickInterval + 50)
            mouseClick(action)
            compare(setListCalls().length, 1)
            compare(listNamed(F.social).disabledSites, ["reddit.com"])
            keyClick(Qt.Key_Escape)
            tryVerify(() => findChild(screen, "siteRow_x.com") !== null)
        }

        function test_locked_list_offers_no_change() {
            K.AppState.blocks = [F.block("A1B2C3D4-0000-4000-8000-000000000001", "Morning focus", "soft", 60, F.forever(), [F.deepWork], new Date())]
            const screen = makeScreen()
            mouseClick(findChild(screen, "listRow_" + F.deepWork))
            tryCompare(findChild(screen, "lockNote"), "text", "Locked by “Morning focus”")
            verify(!findChild(screen, "addEntriesButton").visible)
            mouseClick(findChild(screen, "listName"))
            verify(!findChild(screen, "listNameField").visible)
            verify(!findChild(screen, "siteRow_youtube.com_action").visible)
            compare(setListCalls().length, 0)
        }
    }
}
