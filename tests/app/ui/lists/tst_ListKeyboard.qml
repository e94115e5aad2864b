import QtQuick
import QtTest
import Kestrand.Fixtures
import Kestrand.Kit as K
import Kestrand.Lists
import "../../../ui/support/Fixtures.js" as F

// The Lists screen by keys alone: after every key the keyboard rests on a
// control that shows, and on the one the person expects; the rows' menu and
// the rename are reached without a pointer.
Item {
    id: root
    width: 1000
    height: 640

    Component {
        id: screenComponent
        ListsView { anchors.fill: parent; runsClock: false }
    }

    KeyEvents { id: gateKeys }

    TestCase {
        name: "ListKeyboard"
        when: windowShown

        // A committing control takes presses once it has shown a moment.
        function waitForGate() { wait(gateKeys.gateDelay() + 50) }

        function init() {
            K.AppState.reset()
            K.AppState.lists = F.lists()
        }
        function makeScreen(listID) {
            mouseMove(root, 5, root.height - 5)
            const screen = createTemporaryObject(screenComponent, root)
            verify(screen)
            if (listID) screen.select(listID)
            waitForRendering(screen)
            return screen
        }
        function listOf(id) { return K.AppState.lists.find(l => l.id === id) }

        // Shown: visible, not faded out, and inside the window.
        function shows(item) {
            if (!item || !item.visible) return false
            for (let it = item; it; it = it.parent) {
                if (it.opacity === 0) return false
            }
            const box = item.mapToItem(root, 0, 0, item.width, item.height)
            return box.width > 0 && box.height > 0 && box.x < root.width && box.y < root.height
                   && box.x + box.width > 0 && box.y + box.height > 0
        }
        function press(key) {
            // An entry's action commits: it takes keys once it has shown a moment.
            const on = root.Window.activeFocusItem
            if (on && on.objectName.endsWith("_action")) waitForGate()
            if (typeof key === "string") keyClick(key)
            else keyClick(key[0], key[1] || Qt.NoModifier)
        }
        function nameOf(item) { return item ? item.objectName : "(nothing)" }

        function row(id) { return "listRow_" + id }
        function extraID(i) { return "E0000000-0000-4000-8000-0000000000" + (10 + i) }
        function test_focus_follows_each_key_data() {
            const tab = [Qt.Key_Tab], space = [Qt.Key_Space], escape = [Qt.Key_Escape]
            const chess = "appRow_org.gnome.Chess.desktop"
            return [
                { tag: "space on rows, then every entry of an own list removed", start: row(F.deepWork), steps: [
                    [space, row(F.deepWork)],
                    [tab, row(F.news)],
                    [space, row(F.news)],
                    [[Qt.Key_Tab, Qt.ShiftModifier], row(F.deepWork)],
                    [space, row(F.deepWork)],
                    [tab, row(F.news)],
                    [tab, "addEntriesButton"],
                    [tab, "listNameBox"],
                    [tab, "listSearchInput"],
                    ["y", "listSearchInput"],
                    [escape, "listSearchInput"],
                    [tab, chess],
                    [tab, chess + "_action"],
                    [space, "siteRow_youtube.com"],               // the next row
                    [tab, "siteRow_youtube.com_action"],
                    [space, "siteRow_news.ycombinator.com"],
                    [tab, "siteRow_news.ycombinator.com_action"],
                    [tab, "siteRow_twitch.tv"],
                    [tab, "siteRow_twitch.tv_action"],
                    [space, "siteRow_news.ycombinator.com"],      // the last row: the previous one
                    [tab, "siteRow_news.ycombinator.com_action"],
                    [space, "emptyAddButton"],                    // nothing left
                ], done: () => compare(listOf(F.deepWork).sites.length + listOf(F.deepWork).apps.length, 0) },
                { tag: "space on a built-in row, disable and enable stay on the row", start: row(F.social), steps: [
                    [space, row(F.social)],
                    [tab, row(F.adult)],
                    [[Qt.Key_Tab, Qt.ShiftModifier], row(F.social)],
                    [tab, row(F.adult)],
                    [tab, row(F.gambling)],
                    [tab, "newListButton"],
                    [tab, row(F.deepWork)],
                    [tab, row(F.news)],
                    [tab, "addEntriesButton"],
                    [tab, "listSearchInput"],                     // a built-in name is no stop
                    [tab, "siteRow_facebook.com"],
                    [tab, "siteRow_facebook.com_action"],
                    [space, "siteRow_facebook.com"],
                    [tab, "siteRow_facebook.com_action"],
                    [space, "siteRow_facebook.com"],
                    [tab, "siteRow_facebook.com_action"],
                    [space, "siteRow_facebook.com"],
                ], done: () => compare(listOf(F.social).disabledSites, ["facebook.com"]) },
                { tag: "space on an unnamed list stays on its row", unnamed: true, start: row(F.unnamed), steps: [
                    [space, row(F.unnamed)],
                ], done: () => verify(!findChild(root, "listNameField").visible, "no rename started") },
                { tag: "Tab down a long panel", many: 12, start: "newListButton", steps: [
                    [tab, row(F.deepWork)], [tab, row(F.news)],
                ].concat(Array.from({ length: 12 }, (_, i) => [tab, row(extraID(i))])),
                  done: () => {} },
                { tag: "the search's last shown row goes: the search box", list: F.deepWork, start: "listSearchInput", steps: [
                    ["t", "listSearchInput"],
                    ["w", "listSearchInput"],
                    [tab, "siteRow_twitch.tv"],
                    [tab, "siteRow_twitch.tv_action"],
                    [space, "listSearchInput"],
                    [escape, "listSearchInput"],
                    [tab, chess],
                ], done: () => compare(listOf(F.deepWork).sites, ["youtube.com", "news.ycombinator.com"]) },
                { tag: "escape on a found row stays on the row", list: F.deepWork, start: "listSearchInput", steps: [
                    ["n", "listSearchInput"],
                    ["e", "listSearchInput"],
                    ["w", "listSearchInput"],
                    [tab, "siteRow_news.ycombinator.com"],
                    [escape, "siteRow_news.ycombinator.com"],
                    [[Qt.Key_Tab, Qt.ShiftModifier], "siteRow_youtube.com"],
                ], done: () => compare(findChild(root, "listSearchInput").text, "") },
            ]
        }
        function test_focus_follows_each_key(data) {
            if (data.many) {
                K.AppState.lists = F.lists().concat(Array.from({ length: data.many },
                    (_, i) => F.list(extraID(i), "Extra " + i, "sky", "", ["a.com"], [], { markText: "E" })))
            }
            if (data.unnamed) K.AppState.lists = F.lists().concat([F.list(F.unnamed, "", "indigo", "", ["a.com"], [], { markText: "" })])
            const screen = makeScreen(data.list)
            const walk = steps => {
                for (let i = 0; i < steps.length; ++i) {
                    press(steps[i][0])
                    const focused = screen.Window.activeFocusItem
                    compare(nameOf(focused), steps[i][1], "step " + i + " of " + data.tag)
                    verify(shows(focused), nameOf(focused) + " shows")
                }
            }
            findChild(screen, data.start).forceActiveFocus()
            walk(data.steps)
            // Nothing takes the keyboard a moment later either.
            wait(150)
            compare(nameOf(screen.Window.activeFocusItem), data.steps[data.steps.length - 1][1], "still, after a moment")
            data.done()
        }

        // Up and Down on the panel's rows move the keyboard to the row below
        // or above (never scrolling it away); the panel follows, the row and
        // its ring in sight; at either end the keyboard stays.
        function test_arrows_walk_the_panel() {
            K.AppState.lists = F.lists().concat(Array.from({ length: 12 },
                (_, i) => F.list(extraID(i), "Extra " + i, "sky", "", ["a.com"], [], { markText: "E" })))
            const screen = makeScreen(F.deepWork)
            const order = [row(F.deepWork), row(F.news)].concat(Array.from({ length: 12 }, (_, i) => row(extraID(i))))
            const panel = findChild(screen, "listsPanel")
            const inSight = item => {
                const box = item.mapToItem(panel, -3, -3, item.width + 6, item.height + 6)
                return box.y >= 52 && box.y + box.height <= panel.height + 0.5
            }
            findChild(screen, order[0]).forceActiveFocus(Qt.TabFocusReason)
            const walk = (key, name) => {
                keyClick(key)
                const focused = screen.Window.activeFocusItem
                compare(nameOf(focused), name)
                verify(inSight(focused), name + " and its ring are in sight")
            }
            for (let i = 1; i < order.length; ++i) walk(Qt.Key_Down, order[i])
            walk(Qt.Key_Down, order[order.length - 1])
            for (let i = order.length - 2; i >= 0; --i) walk(Qt.Key_Up, order[i])
        }

        // The Menu key and Shift+F10 open an own list's menu, whose
        // "Delete…" the arrows and Return choose; a built-in list has none.
        function test_row_menu_by_keys_data() {
            return [
                { tag: "Menu key", key: Qt.Key_Menu, mods: Qt.NoModifier, list: F.deepWork, asks: "Delete “Deep work”?" },
                { tag: "Shift+F10", key: Qt.Key_F10, mods: Qt.ShiftModifier, list: F.news, asks: "Delete “News”?" },
                // No menu opens: Down goes to the next row (never to a menu).
                { tag: "built-in list", key: Qt.Key_Menu, mods: Qt.NoModifier, list: F.social, asks: "" },
            ]
        }
        function test_row_menu_by_keys(data) {
            const screen = makeScreen(data.list)
            const listRow = findChild(screen, row(data.list))
            listRow.forceActiveFocus()
            keyClick(data.key, data.mods)
            if (data.asks === "") {
                keyClick(Qt.Key_Return)
                compare(K.AppState.confirmation, undefined)
                verify(listRow.activeFocus, "the row keeps the keyboard")
                return
            }
            keyClick(Qt.Key_Down)
            // "Delete…" takes the key once the menu has shown a moment.
            waitForGate()
            keyClick(Qt.Key_Return)
            const question = K.AppState.confirmation
            compare(question ? question.title : "", data.asks)
            compare(listOf(data.list).name !== undefined, true, "asked, not yet deleted")
            K.AppState.confirm()
            compare(listOf(data.list), undefined, "deleted once confirmed")
        }

        // F2 on an own list's row or on its name starts the rename with the
        // name field focused; Return keeps the typed name and gives the
        // keyboard back to where F2 was pressed.
        function test_f2_renames_data() {
            return [
                { tag: "on the selected row", list: F.deepWork, select: F.deepWork, on: row(F.deepWork), back: row(F.deepWork) },
                { tag: "on another row", list: F.news, select: F.social, on: row(F.news), back: row(F.news) },
                { tag: "on the name", list: F.deepWork, select: F.deepWork, on: "listNameBox", back: "listNameBox" },
                { tag: "on a built-in row", list: F.social, select: F.social, on: row(F.social), keeps: true },
            ]
        }
        function test_f2_renames(data) {
            const screen = makeScreen(data.select)
            findChild(screen, data.on).forceActiveFocus()
            keyClick(Qt.Key_F2)
            const field = findChild(screen, "listNameField")
            if (data.keeps) {
                wait(100)
                verify(!field.visible, "a built-in list keeps its name")
                compare(nameOf(screen.Window.activeFocusItem), data.on)
                compare(K.AppState.commands.filter(c => c.name === "setList").length, 0)
                return
            }
            tryVerify(() => field.visible && field.activeFocus, 1000, "the name field takes the keyboard")
            compare(findChild(screen, "listName").text, listOf(data.list).name, "the rename is of " + data.tag)
            field.selectAll()
            for (const ch of "Focus") keyClick(ch)
            keyClick(Qt.Key_Return)
            compare(listOf(data.list).name, "Focus")
            compare(listOf(data.list).markText, "F")
            const focused = screen.Window.activeFocusItem
            compare(nameOf(focused), data.back)
            verify(shows(focused))
        }

        // Escape in the rename puts the old name back and gives the keyboard
        // back as Return does; the focus leaving afterwards saves nothing.
        function test_escape_drops_the_rename_data() {
            return [
                { tag: "on a row", on: row(F.deepWork) },
                { tag: "on the name", on: "listNameBox" },
            ]
        }
        function test_escape_drops_the_rename(data) {
            const screen = makeScreen(F.deepWork)
            const before = listOf(F.deepWork).name
            findChild(screen, data.on).forceActiveFocus()
            keyClick(Qt.Key_F2)
            const field = findChild(screen, "listNameField")
            tryVerify(() => field.visible && field.activeFocus, 1000, "the name field takes the keyboard")
            field.selectAll()
            for (const ch of "Typed") keyClick(ch)
            keyClick(Qt.Key_Escape)
            verify(!field.visible, "the rename ended")
            compare(nameOf(screen.Window.activeFocusItem), data.on)
            wait(50)
            compare(listOf(F.deepWork).name, before)
            compare(findChild(screen, "listName").text, before)
            compare(K.AppState.commands.filter(c => c.name === "setList").length, 0)
        }

        function test_row_menu_escape_gives_the_row_back() {
            const screen = makeScreen(F.deepWork)
            const listRow = findChild(screen, row(F.deepWork))
            listRow.forceActiveFocus()
            keyClick(Qt.Key_Menu)
            verify(!listRow.activeFocus, "the menu holds the keyboard")
            keyClick(Qt.Key_Escape)
            tryVerify(() => screen.Window.activeFocusItem === listRow, 1000, "back on the row: " + nameOf(screen.Window.activeFocusItem))
            compare(K.AppState.confirmation, undefined)
        }
    }
}
