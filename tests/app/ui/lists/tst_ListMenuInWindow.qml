import QtQuick
import QtTest
import Kestrand.Fixtures
import Kestrand.Kit as K
import Kestrand.Shell
import "../../../ui/support/Fixtures.js" as F

// An own list deleted by keys alone in the window, with its question: the
// Menu key, Down and Return ask; Escape keeps the list and the keyboard is
// back on its row; Return deletes it and the keyboard goes on to the next
// row, else the previous one, else the new-list button.
Item {
    id: root
    width: 1000
    height: 640

    ContentView { id: view; anchors.fill: parent }

    KeyEvents { id: gateKeys }

    TestCase {
        name: "ListMenuInWindow"
        when: windowShown

        // A committing control takes presses once it has shown a moment.
        function waitForGate() { wait(gateKeys.gateDelay() + 50) }

        function init() {
            K.AppState.reset()
            K.AppState.lists = F.lists()
            view.selection = "blocks"
            tryCompare(findChild(view, "confirmationLayer"), "visible", false)
            view.selection = "lists"
            tryVerify(() => findChild(view, "listRow_" + F.news) !== null)
            mouseMove(root, 600, 600)
        }
        function focused() { return root.Window.activeFocusItem }
        function nameOf(item) { return item ? item.objectName : "(nothing)" }
        function shows(item) {
            for (let it = item; it; it = it.parent) if (!it.visible || it.opacity === 0) return false
            return item !== null
        }
        function askToDelete(listID) {
            const row = findChild(view, "listRow_" + listID)
            row.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Menu)
            keyClick(Qt.Key_Down)
            waitForGate()
            keyClick(Qt.Key_Return)
            const layer = findChild(view, "confirmationLayer")
            tryCompare(layer, "opacity", 1)
            waitForGate()
            compare(findChild(layer, "confirmTitle").text, "Delete “" + K.AppState.lists.find(l => l.id === listID).name + "”?")
            return layer
        }

        function test_keyboard_after_the_question_data() {
            return [
                { tag: "Keep list", list: F.deepWork, key: Qt.Key_Escape, lists: 5, then: "listRow_" + F.deepWork },
                { tag: "Delete list, a row below", list: F.deepWork, key: Qt.Key_Return, lists: 4, then: "listRow_" + F.news },
                { tag: "Delete list, the last row", list: F.news, key: Qt.Key_Return, lists: 4, then: "listRow_" + F.deepWork },
                { tag: "Delete list, the only own row", list: F.news, only: true, key: Qt.Key_Return, lists: 3, then: "newListButton" },
            ]
        }
        function test_keyboard_after_the_question(data) {
            if (data.only) K.AppState.lists = F.lists().filter(l => l.id !== F.deepWork)
            const layer = askToDelete(data.list)
            keyClick(data.key)
            tryCompare(layer, "visible", false)
            compare(K.AppState.lists.length, data.lists)
            tryVerify(() => nameOf(focused()) === data.then, 1000, "the keyboard is on " + data.then + ", not " + nameOf(focused()))
            verify(shows(focused()), nameOf(focused()) + " shows")
        }
    }
}
