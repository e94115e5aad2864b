import QtQuick
import QtTest
import Kestrand.Kit as K
import Kestrand.Shell

// The command menu by keys alone: Escape, or a command chosen, gives the
// keyboard back to the menu's button, also after the notice a command
// shows has closed.
Item {
    id: root
    width: 1000
    height: 640

    ContentView { id: view; anchors.fill: parent }

    TestCase {
        name: "CommandMenu"
        when: windowShown

        function init() {
            K.AppState.reset()
            view.selection = "blocks"
            K.Updater.checkNote = ""
        }

        function focused() { return root.Window.activeFocusItem }
        function shows(item) {
            for (let it = item; it; it = it.parent) {
                if (!it.visible) return false
            }
            return true
        }

        function test_the_keyboard_comes_back_to_the_button_data() {
            return [
                { tag: "Escape", command: "", note: "" },
                { tag: "Copy Diagnostics", command: "command_copyDiagnostics", note: "" },
                { tag: "Check for Updates with its notice", command: "command_checkForUpdates",
                  note: "Your system\u2019s package manager updates Kestrand." },
            ]
        }
        function test_the_keyboard_comes_back_to_the_button(data) {
            const button = findChild(view, "commandMenuButton")
            button.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Space)
            const menu = findChild(view, "commandMenu")
            tryVerify(() => menu.opened)
            if (data.command === "") {
                keyClick(Qt.Key_Escape)
            } else {
                K.Updater.checkNote = data.note
                for (let i = 0; i < 6 && (!focused() || focused().objectName !== data.command); ++i) keyClick(Qt.Key_Tab)
                compare(focused().objectName, data.command)
                keyClick(Qt.Key_Space)
            }
            tryVerify(() => !menu.visible)
            if (data.note !== "") {
                const layer = findChild(view, "noticeLayer")
                tryCompare(layer, "opacity", 1)
                keyClick(Qt.Key_Escape)
                tryCompare(layer, "visible", false)
            }
            tryVerify(() => focused() === button, 1000, "the keyboard is on the menu's button, not on "
                      + (focused() ? focused() + " " + focused().objectName : "nothing"))
            verify(shows(focused()))
        }
    }
}
