import QtQuick
import QtTest
import Kestrand.Kit as K
import Kestrand.Lists
import "../../../ui/support/Fixtures.js" as F

// The add-to-list dialog with typed text: the summary and the button follow
// the text; Return makes a new line, Command+Return adds, once; Escape cancels.
Item {
    id: root
    width: 1000
    height: 700

    Component {
        id: dialogComponent
        AddToListDialog { list: F.lists()[4] }
    }
    SignalSpy { id: addSpy; signalName: "add" }
    SignalSpy { id: cancelSpy; signalName: "cancel" }

    TestCase {
        name: "AddToListDialog"
        when: windowShown

        function makeDialog() {
            const dialog = createTemporaryObject(dialogComponent, root)
            verify(dialog)
            addSpy.clear()
            cancelSpy.clear()
            addSpy.target = dialog
            cancelSpy.target = dialog
            const editor = findChild(dialog, "websitesEditor")
            tryVerify(() => editor.activeFocus)  // the editor takes the keyboard by itself
            return dialog
        }

        function typeLine(text) {
            for (const ch of text) keyClick(ch)
        }

        function test_pasted_lines_count_and_add_once() {
            const dialog = makeDialog()
            compare(findChild(dialog, "addTitle").text, "Add to “News”")
            compare(findChild(dialog, "websitesSummary").text, "Paste as many addresses as you like.")
            verify(!findChild(dialog, "addButton").enabled)
            typeLine("https://www.a.com/x"); keyClick(Qt.Key_Return)
            typeLine("a.com"); keyClick(Qt.Key_Return)
            typeLine("foo bar"); keyClick(Qt.Key_Return)
            typeLine("b.com")
            compare(addSpy.count, 0)  // Return made new lines
            compare(findChild(dialog, "websitesSummary").text, "2 new · 1 not an address")
            compare(findChild(dialog, "addButton").text, "Add 2 websites")
            compare(findChild(dialog, "websitesTabCount").text, "2")
            mouseDoubleClickSequence(findChild(dialog, "addButton"))
            keyClick(Qt.Key_Return, Qt.ControlModifier)
            compare(addSpy.count, 1)
            compare(addSpy.signalArguments[0][0], ["a.com", "b.com"])
            compare(addSpy.signalArguments[0][1].length, 0)
        }

        function test_held_sites_give_nothing_new() {
            const dialog = makeDialog()
            typeLine("bbc.co.uk nytimes.com")
            compare(findChild(dialog, "websitesSummary").text, "0 new · 2 already in the list")
            verify(!findChild(dialog, "addButton").enabled)
            keyClick(Qt.Key_Return, Qt.ControlModifier)
            compare(addSpy.count, 0)
        }

        function test_escape_cancels() {
            makeDialog()
            keyClick(Qt.Key_Escape)
            compare(cancelSpy.count, 1)
        }

        function test_apps_tab_keeps_text() {
            const dialog = makeDialog()
            typeLine("a.com")
            mouseClick(findChild(dialog, "appsTab"))
            tryVerify(() => findChild(dialog, "appsMessage") !== null)
            mouseClick(findChild(dialog, "websitesTab"))
            tryCompare(findChild(dialog, "websitesEditor"), "text", "a.com")
        }
    }
}
