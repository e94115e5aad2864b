import QtQuick
import QtTest
import Kestrand.Kit as K
import Kestrand.Lists
import Kestrand.Fixtures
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
    AppsFixture { id: appsFixture }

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

        function test_ticking_an_app_keeps_the_scroll_position() {
            const dialog = makeDialog()
            mouseClick(findChild(dialog, "appsTab"))
            tryVerify(() => !dialog.model.isReadingApps)
            appsFixture.give(dialog.model, 60)
            const list = findChild(dialog, "appList")
            tryCompare(list, "count", 60)
            waitForRendering(list)
            for (let i = 0; i < 40 && list.contentY < 1200; ++i) {
                mouseWheel(list, list.width / 2, list.height / 2, 0, -120)
                wait(5)
            }
            tryVerify(() => list.contentY >= 1200, 2000, "scrolled well down the apps")
            tryVerify(() => !list.moving)
            const before = list.contentY
            const row = list.itemAt(list.width / 2, list.contentY + list.height / 2)
            verify(row, "a row under the middle of the list")
            mouseClick(row)
            compare(dialog.model.chosenAppCount, 1)
            waitForRendering(list)
            compare(list.contentY, before)
            const ticked = list.itemAt(list.width / 2, list.contentY + list.height / 2)
            compare(ticked.app.bundleID, row.app.bundleID)
            verify(ticked.isChosen, "the ticked row shows its tick")
            // Ticking it off keeps the place too.
            mouseClick(ticked)
            compare(dialog.model.chosenAppCount, 0)
            waitForRendering(list)
            compare(list.contentY, before)
        }

        function ringOf(control) {
            for (let i = 0; i < control.children.length; ++i) {
                if (control.children[i].hasOwnProperty("gap")) return control.children[i]
            }
            return null
        }

        // The apps tab by keys alone, with 60 apps: Tab reaches the search
        // box, then the list as one stop; the arrows walk the rows and keep
        // the focused one in sight; Space ticks it; Tab leaves the list.
        function test_apps_by_keyboard() {
            const dialog = makeDialog()
            keyClick(Qt.Key_Tab, Qt.ShiftModifier)
            verify(findChild(dialog, "appsTab").activeFocus)
            keyClick(Qt.Key_Space)
            tryCompare(dialog.model, "tab", "apps")
            tryVerify(() => !dialog.model.isReadingApps)
            appsFixture.give(dialog.model, 60)
            const list = findChild(dialog, "appList")
            tryCompare(list, "count", 60)
            waitForRendering(list)
            const search = findChild(dialog, "appSearch")
            keyClick(Qt.Key_Tab)
            verify(search.activeFocus, "Tab from the tabs reaches the search box")
            keyClick(Qt.Key_Tab)
            verify(list.activeFocus, "the next Tab enters the list")
            compare(list.currentIndex, 0)
            verify(list.currentItem.activeFocus, "the first row holds the keyboard")
            const first = list.currentItem.app.bundleID

            // The row and its ring (outside the row) both in sight.
            const ring = row => ringOf(row).border.width + ringOf(row).gap
            const inSight = row => row.y - ring(row) >= list.contentY - 0.5
                                   && row.y + row.height + ring(row) <= list.contentY + list.height + 0.5
            for (let i = 0; i < 59; ++i) keyClick(Qt.Key_Down)
            compare(list.currentIndex, 59)
            const last = list.currentItem
            verify(last.activeFocus, "the last row holds the keyboard")
            tryVerify(() => inSight(last), 2000, "the focused row scrolled into view")
            verify(ringOf(last).visible, "its focus ring shows")
            keyClick(Qt.Key_Space)
            compare(dialog.model.chosenAppCount, 1)
            verify(last.isChosen)
            keyClick(Qt.Key_Up)
            verify(list.currentItem.activeFocus && list.currentItem !== last)
            tryVerify(() => inSight(list.currentItem))

            // Tab leaves the list at once, for Cancel and Add.
            keyClick(Qt.Key_Tab)
            verify(findChild(dialog, "addCancelButton").activeFocus)
            keyClick(Qt.Key_Tab)
            verify(findChild(dialog, "addButton").activeFocus)
            keyClick(Qt.Key_Space)
            compare(addSpy.count, 1)
            compare(addSpy.signalArguments[0][1].map(a => a.bundleID), [last.app.bundleID])
            verify(last.app.bundleID !== first)
        }

        // Return presses the focused button: on Cancel it cancels, on a tab
        // it opens that tab; in a field, on the dialog itself and on the Add
        // button it adds (on the websites tab the editor keeps Return for its
        // lines and takes Ctrl+Return).
        function test_return_does_what_the_focused_control_says_data() {
            return [
                { tag: "apps tab, Cancel, Return", tab: "apps", focus: "addCancelButton", key: Qt.Key_Return, cancels: true },
                { tag: "apps tab, Cancel, Enter", tab: "apps", focus: "addCancelButton", key: Qt.Key_Enter, mods: Qt.KeypadModifier, cancels: true },
                { tag: "websites tab, Cancel, Ctrl+Return", tab: "websites", focus: "addCancelButton", key: Qt.Key_Return, mods: Qt.ControlModifier, cancels: true },
                { tag: "websites tab, Cancel, Return", tab: "websites", focus: "addCancelButton", key: Qt.Key_Return, cancels: true },
                { tag: "apps tab, websites tab button, Return", tab: "apps", focus: "websitesTab", key: Qt.Key_Return, opens: "websites" },
                { tag: "websites tab, apps tab button, Return", tab: "websites", focus: "appsTab", key: Qt.Key_Return, opens: "apps" },
                { tag: "apps tab, Add, Return", tab: "apps", focus: "addButton", key: Qt.Key_Return, adds: true },
                { tag: "websites tab, Add, Return", tab: "websites", focus: "addButton", key: Qt.Key_Return, adds: true },
                { tag: "apps tab, the dialog itself, Return", tab: "apps", focus: "", key: Qt.Key_Return, adds: true },
                { tag: "apps tab, search field, Return", tab: "apps", focus: "appSearch", key: Qt.Key_Return, adds: true },
                { tag: "apps tab, app list, Enter", tab: "apps", focus: "appList", key: Qt.Key_Enter, mods: Qt.KeypadModifier, adds: true },
                { tag: "websites tab, editor, Ctrl+Return", tab: "websites", focus: "websitesEditor", key: Qt.Key_Return, mods: Qt.ControlModifier, adds: true },
                { tag: "websites tab, editor, Return", tab: "websites", focus: "websitesEditor", key: Qt.Key_Return },
            ]
        }
        function test_return_does_what_the_focused_control_says(data) {
            const dialog = makeDialog()
            typeLine("a.com")
            dialog.model.tab = data.tab
            tryVerify(() => findChild(dialog, data.tab === "apps" ? "appSearch" : "websitesEditor") !== null)
            if (data.tab === "apps") {
                tryVerify(() => !dialog.model.isReadingApps)
                appsFixture.give(dialog.model, 3)
                tryCompare(findChild(dialog, "appList"), "count", 3)
            }
            const target = data.focus === "" ? dialog : findChild(dialog, data.focus)
            target.forceActiveFocus()
            verify(target.activeFocus, "the focus is on " + (data.focus || "the dialog"))
            verify(findChild(dialog, "addButton").enabled, "there is something to add")
            keyClick(data.key, data.mods || Qt.NoModifier)
            compare(cancelSpy.count, data.cancels ? 1 : 0, "cancelled")
            compare(addSpy.count, data.adds ? 1 : 0, "added")
            if (data.adds) compare(addSpy.signalArguments[0][0], ["a.com"])
            compare(dialog.model.tab, data.opens || data.tab, "the tab shown")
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
