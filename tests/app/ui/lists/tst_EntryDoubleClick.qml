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
    KeyEvents { id: keys }

    TestCase {
        name: "EntryDoubleClick"
        when: windowShown

        function init() {
            K.AppState.reset()
            K.AppState.lists = F.lists()
        }
        function listOf(id) { return K.AppState.lists.find(l => l.id === id) }
        function waitPastDoubleClick() { wait(Qt.styleHints.mouseDoubleClickInterval + 50) }
        // An action shown by the pointer's arrival takes a click once it has
        // shown for its gate's moment, as a hand that aims at it does.
        function waitForGate() { wait(keys.gateDelay() + 50) }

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
            waitForGate()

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
    
        // An action the pointer's arrival on its row has just shown takes
        // no click yet: a click aimed at the row, or a hand passing over it,
        // never removes an entry the moment its Remove appears.
        function test_an_action_that_just_showed_takes_no_click() {
            init()
            mouseMove(root, 5, root.height - 5)
            const screen = createTemporaryObject(screenComponent, root)
            verify(screen)
            screen.select(F.deepWork)
            waitForRendering(screen)
            const action = findChild(screen, "siteRow_youtube.com_action")
            const point = action.mapToItem(root, action.width / 2, action.height / 2)
            mouseMove(root, point.x, point.y)
            verify(action.enabled, "the action shows")
            mouse.press(root, point.x, point.y)
            mouse.release(root, point.x, point.y)
            compare(K.AppState.commands.filter(c => c.name === "setList").length, 0, "nothing as it shows")
            waitForGate()
            mouse.press(root, point.x, point.y)
            mouse.release(root, point.x, point.y)
            compare(listOf(F.deepWork).sites, ["news.ycombinator.com", "twitch.tv"], "a click once it has shown removes it")
        }

        // A triple click 300 ms apart on Remove removes one row: the row
        // that moved under the pointer drops the second click, and the third
        // comes within the double-click interval of the second (not of the
        // first), so it does not act either.
        function test_triple_click_removes_one_row() {
            for (let attempt = 1; !tripleClickOnRemove(); ++attempt) {
                if (attempt === 3) skip("three runs took longer than a double click between the clicks")
            }
        }
        function tripleClickOnRemove() {
            init()
            mouseMove(root, 5, root.height - 5)
            const screen = createTemporaryObject(screenComponent, root)
            verify(screen)
            screen.select(F.deepWork)
            waitForRendering(screen)
            waitPastDoubleClick()
            const action = findChild(screen, "siteRow_youtube.com_action")
            const point = action.mapToItem(root, action.width / 2, action.height / 2)
            mouseMove(root, point.x, point.y)
            tryCompare(action, "opacity", 1)
            waitForGate()
            const presses = []
            for (let i = 0; i < 3; ++i) {
                if (i > 0) {
                    wait(Math.max(0, 300 - (Date.now() - presses[i - 1])))
                    mouseMove(root, point.x + i, point.y)
                }
                presses.push(Date.now())
                mouse.press(root, point.x + i, point.y)
                mouse.release(root, point.x + i, point.y)
            }
            for (let i = 1; i < presses.length; ++i) {
                if (presses[i] - presses[i - 1] >= Qt.styleHints.mouseDoubleClickInterval) {
                    screen.visible = false  // out of the next run's way
                    return false
                }
            }
            compare(listOf(F.deepWork).sites, ["news.ycombinator.com", "twitch.tv"])
            compare(K.AppState.commands.filter(c => c.name === "setList").length, 1, "one removal in all")
            return true
        }
    }
}
