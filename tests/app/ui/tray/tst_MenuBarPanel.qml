import QtQuick
import QtTest
import Kestrand.Kit as K
import Kestrand.Tray
import "../../../ui/support/Fixtures.js" as F

// The tray panel lists the blocks the window shows, and its warning reads
// the filter's health only while the filter is on.
Item {
    id: root
    width: 340
    height: 600

    Component {
        id: panelComponent
        MenuBarPanel { runsClock: false }
    }

    TestCase {
        name: "MenuBarPanel"
        when: windowShown

        function init() { K.AppState.reset() }
        function makePanel() {
            const panel = createTemporaryObject(panelComponent, root)
            verify(panel)
            return panel
        }

        function test_same_blocks_as_the_window() {
            const now = new Date()
            K.AppState.lists = F.lists()
            K.AppState.hasPlan = true
            K.AppState.blocks = [
                F.block("A1B2C3D4-0000-4000-8000-000000000001", "Morning focus", "soft", 30, F.timed(1, "minutes"), [F.deepWork], now),
                F.block("A1B2C3D4-0000-4000-8000-000000000002", "Evening quiet", "hard", 60, F.forever(), [F.gambling], now)
            ]
            const panel = makePanel()
            panel.model.now = now
            const items = panel.model.items
            compare(items.map(i => i.title), ["Morning focus", "Evening quiet"])
            compare(items.map(i => i.remainingText), ["Less than a minute remaining", "No end"])
            compare(findChild(panel, "panelHeaderCount").text, "2 blocks active")
            // The soft block ends: it leaves on the next redraw, before the service says so.
            panel.model.now = new Date(now.getTime() + 31000)
            compare(panel.model.items.map(i => i.title), ["Evening quiet"])
            compare(findChild(panel, "panelHeaderCount").text, "Block active")
            let opened = 0
            panel.openApp = function () { ++opened }
            mouseClick(findChild(panel, "panelOpenButton"))
            compare(opened, 1)
        }

        function test_warning_uses_health_only_while_the_filter_is_on() {
            K.AppState.hasPlan = true
            K.AppState.daemon.status = "connected"
            K.AppState.daemon.filterHealth = "notReachable"
            K.AppState.filter.status = "unknown"
            const panel = makePanel()
            verify(!findChild(panel, "panelWarning").visible)
            K.AppState.filter.status = "on"
            tryVerify(() => findChild(panel, "panelWarning").visible)
            compare(findChild(panel, "panelWarningText").text, "Kestrand can’t reach the filter. Open Kestrand to see more.")
            K.AppState.filter.status = "off"
            tryCompare(findChild(panel, "panelWarningText"), "text", "Blocking isn’t working. Open Kestrand to fix it.")
        }

        // More items than the 420-pt box holds: Tab reaches the box, which
        // shows its ring, and the keys scroll every item whole into sight.
        function test_keys_scroll_to_every_item_data() {
            return [
                { tag: "Down, then Up", key: Qt.Key_Down, back: Qt.Key_Up, eachWhole: true },
                { tag: "Page Down, then Page Up", key: Qt.Key_PageDown, back: Qt.Key_PageUp },
                { tag: "End, then Home", key: Qt.Key_End, back: Qt.Key_Home },
            ]
        }
        function test_keys_scroll_to_every_item(data) {
            const now = new Date()
            K.AppState.lists = F.lists()
            K.AppState.hasPlan = true
            const blocks = []
            for (let i = 0; i < 8; ++i) {
                blocks.push(F.block("A1B2C3D4-0000-4000-8000-00000000000" + i, "Block " + i, "soft", 30, F.forever(),
                                    [F.deepWork, F.news], now))
            }
            K.AppState.blocks = blocks
            const panel = makePanel()
            panel.model.now = now
            waitForRendering(panel)
            const box = findChild(panel, "panelItems")
            verify(box.contentHeight > box.height + 100, "the items are taller than their box")
            const whole = i => {
                const item = findChild(panel, "panelItem_" + i)
                const top = item.mapToItem(box, 0, 0).y
                return top >= -0.5 && top + item.height <= box.height + 0.5
            }
            verify(!whole(7), "the last item starts out of sight")
            keyClick(Qt.Key_Tab)
            compare(panel.Window.activeFocusItem, box, "Tab reaches the box")
            let ring = null
            for (let i = 0; i < box.children.length; ++i) if (box.children[i].hasOwnProperty("gap")) ring = box.children[i]
            verify(ring && ring.visible, "the box shows its ring")
            verify(ring.width > box.width && ring.height > box.height, "around the box")
            const seen = new Set()
            const look = () => { for (let i = 0; i < 8; ++i) if (whole(i)) seen.add(i) }
            look()
            for (let n = 0; n < 60 && !whole(7); ++n) {
                keyClick(data.key)
                compare(panel.Window.activeFocusItem, box, "the box keeps the keyboard")
                look()
            }
            verify(whole(7), "the last item came whole into sight")
            if (data.eachWhole) compare(Array.from(seen).sort(), [0, 1, 2, 3, 4, 5, 6, 7], "and each one on the way")
            for (let n = 0; n < 60 && !whole(0); ++n) keyClick(data.back)
            verify(whole(0), "and back to the first")
        }

        // An 80-character list name ends in "…" inside the 300-pt panel.
        function test_long_list_name_ends_inside_the_panel() {
            const longName = "Long name ".repeat(8).trim() + "!"
            compare(longName.length, 80)
            const now = new Date()
            const lists = F.lists()
            lists.push(F.list(F.unnamed, longName, "indigo", "", ["a.com"], [], { markText: "LN" }))
            K.AppState.lists = lists
            K.AppState.hasPlan = true
            K.AppState.blocks = [F.block("A1B2C3D4-0000-4000-8000-000000000001", "Morning focus", "soft", 30, F.forever(), [F.unnamed], now)]
            const panel = makePanel()
            panel.model.now = now
            waitForRendering(panel)
            const label = findChild(panel, "panelListName_0")
            compare(label.text, longName)
            verify(label.truncated, "the name ends in an ellipsis")
            verify(label.contentWidth <= label.width + 0.5)
            const right = label.mapToItem(panel, label.width, 0).x
            verify(right <= panel.width - 16, "the name ends at " + right + ", inside the panel's margin")
        }

        function test_without_plan() {
            const panel = makePanel()
            compare(findChild(panel, "panelEmptyTitle").text, "Kestrand cannot show your blocks")
            compare(findChild(panel, "panelEmptyDetail").text, "The background service cannot report its plan.")
        }
    }
}
