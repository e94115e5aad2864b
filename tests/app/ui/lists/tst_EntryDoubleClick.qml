import QtQuick
import QtTest
import Kestrand.Kit as K
import Kestrand.Lists
import Kestrand.Fixtures
import "../../../ui/support/Fixtures.js" as F

// A double click on an entry's action is one action: after the first click
// the rows are made anew and another row's action (or the same row's
// opposite one) stands under the pointer, and the second click must not
// land on it.
Item {
    id: root
    width: 1000
    height: 640

    Component {
        id: screenComponent
        ListsView { anchors.fill: parent }
    }
    MouseEvents { id: mouse }

    TestCase {
        name: "EntryDoubleClick"
        when: windowShown

        function init() {
            K.AppState.reset()
            K.AppState.lists = F.lists()
        }
        function listOf(id) { return K.AppState.lists.find(l => l.id === id) }
        function waitPastDoubleClick() { wait(Qt.styleHints.mouseDoubleClickInterval + 50) }

        function test_double_click_acts_on_one_row_data() {
            return [
                { tag: "Remove in a list of one's own", list: F.deepWork, row: "siteRow_youtube.com", next: "siteRow_news.ycombinator.com",
                  sites: ["news.ycombinator.com", "twitch.tv"], disabled: [] },
                { tag: "Disable in a built-in list", list: F.social, row: "siteRow_facebook.com", next: "siteRow_facebook.com",
                  sites: ["facebook.com", "instagram.com", "reddit.com", "tiktok.com", "x.com"], disabled: ["facebook.com"] },
            ]
        }
        function test_double_click_acts_on_one_row(data) {
            // A run in which the machine took longer than a double click
            // between the two presses shows nothing, and goes again.
            for (let attempt = 1; !doubleClickOnARow(data); ++attempt) {
                if (attempt === 3) skip("three runs took longer than a double click between the two presses")
            }
        }
        function doubleClickOnARow(data) {
            init()
            mouseMove(root, 5, root.height - 5)
            const screen = createTemporaryObject(screenComponent, root)
            verify(screen)
            screen.select(data.list)
            waitForRendering(screen)
            waitPastDoubleClick()
            const action = findChild(screen, data.row + "_action")
            const point = action.mapToItem(root, action.width / 2, action.height / 2)
            mouseMove(root, point.x, point.y)
            tryCompare(action, "opacity", 1)

            const firstPress = Date.now()
            mouse.press(root, point.x, point.y)
            mouse.release(root, point.x, point.y)
            compare(K.AppState.commands.filter(c => c.name === "setList").length, 1, "the first click acts")
            // The hand moves by a pixel between the halves: the row now
            // under the pointer shows its action.
            waitForRendering(screen)
            mouseMove(root, point.x + 1, point.y)
            const now = findChild(screen, data.next + "_action")
            verify(now && now.opacity > 0 && now.enabled, "an action shows under the pointer")
            verify(now.contains(now.mapFromItem(root, point.x + 1, point.y)), "and the second press lands on it")
            const secondPress = Date.now()
            mouse.press(root, point.x + 1, point.y)
            mouse.doubleClick(root, point.x + 1, point.y)
            mouse.release(root, point.x + 1, point.y)
            if (secondPress - firstPress >= Qt.styleHints.mouseDoubleClickInterval) {
                screen.visible = false  // out of the next run's way
                return false
            }

            compare(listOf(data.list).sites, data.sites)
            compare(listOf(data.list).disabledSites, data.disabled)
            compare(K.AppState.commands.filter(c => c.name === "setList").length, 1, "one action in all")

            // A later click of its own acts again.
            waitPastDoubleClick()
            mouseClick(now)
            compare(K.AppState.commands.filter(c => c.name === "setList").length, 2)
            return true
        }
    }
}
