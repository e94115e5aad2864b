import QtQuick
import QtTest
import Kestrand.Kit as K
import Kestrand.Lists
import "../../../ui/support/Fixtures.js" as F

// At the smallest window (the detail 525 pt wide beside the sidebar and the
// panel) an 80-character list name and a long host end in "…" inside their
// boxes: the panel's row, the list's heading, and the entry row before its
// action.
Item {
    id: root
    width: 1000 - 230
    height: 640

    readonly property string longName: "Long name ".repeat(8).trim() + "!"
    readonly property string longHost: "averyveryverylonghostname".repeat(3) + ".example.com"

    Component {
        id: screenComponent
        ListsView { anchors.fill: parent; runsClock: false }
    }

    TestCase {
        name: "LongNames"
        when: windowShown

        function rightOf(item) { return item.mapToItem(root, item.width, 0).x }
        function leftOf(item) { return item.mapToItem(root, 0, 0).x }

        function test_long_texts_end_inside_their_box_data() {
            const row = "listRow_" + F.unnamed
            const site = "siteRow_" + root.longHost
            return [
                { tag: "the panel's row", label: row + "_name", box: row, inset: 8 },
                { tag: "the list's heading", label: "listName", box: "listEntries", inset: 32 },
                { tag: "the section title", label: "sectionTitle", box: "sectionActions", before: true },
                { tag: "an entry's host", label: site + "_title", box: site + "_action", before: true, hover: site },
            ]
        }
        function test_long_texts_end_inside_their_box(data) {
            compare(root.longName.length, 80)
            const lists = F.lists()
            lists.push(F.list(F.unnamed, root.longName, "indigo", "", [root.longHost, "a.com"], [], { markText: "LN" }))
            K.AppState.reset()
            K.AppState.lists = lists
            mouseMove(root, 5, root.height - 5)
            const screen = createTemporaryObject(screenComponent, root)
            screen.select(F.unnamed)
            waitForRendering(screen)
            if (data.hover) {
                const hovered = findChild(screen, data.hover)
                mouseMove(hovered, hovered.width / 2, hovered.height / 2)
                tryVerify(() => findChild(screen, data.box).opacity === 1)
            }
            const label = findChild(screen, data.label)
            const box = findChild(screen, data.box)
            verify(label && box)
            verify(label.text.length >= 80, "the whole text is given")
            verify(label.truncated, data.tag + " ends in an ellipsis")
            verify(label.contentWidth <= label.width + 0.5, "the drawn text stays in the label")
            if (data.before) verify(rightOf(label) <= leftOf(box), data.tag + " ends at " + rightOf(label) + ", before " + leftOf(box))
            else verify(rightOf(label) <= rightOf(box) - data.inset, data.tag + " ends at " + rightOf(label) + ", inside " + (rightOf(box) - data.inset))
        }
    }
}
