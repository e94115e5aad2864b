import QtQuick
import QtTest
import Kestrand.Kit as K
import Kestrand.Common
import "../../../ui/support/Fixtures.js" as F

// The shared list choice: its boxes keep their outline and rounded corners
// under chosen and hovered rows.
Item {
    id: root
    width: 600
    height: 700

    // A colour no part of the panel draws, so that what shows through the
    // rounded corners is plain to see.
    Rectangle { id: backdrop; anchors.fill: parent; color: "#ff00ff" }

    Component {
        id: panelComponent
        ListChoicePanel { x: 20; y: 20; width: 500 }
    }

    TestCase {
        name: "ListChoicePanel"
        when: windowShown

        function near(a, b) {
            return Math.abs(a.r - b.r) < 0.06 && Math.abs(a.g - b.g) < 0.06 && Math.abs(a.b - b.b) < 0.06
        }

        function test_rows_leave_the_box_outline_and_corners() {
            const lists = F.lists()
            const panel = createTemporaryObject(panelComponent, root, { lists: lists, chosen: [F.social, F.gambling, F.deepWork, F.news] })
            waitForRendering(panel)
            // Hover the first row too: its fill is the strongest.
            const first = findChild(panel, "listChoice_" + F.social)
            mouseMove(first, 40, first.height / 2)
            waitForRendering(panel)
            const image = grabImage(root)
            const boxes = [findChild(panel, "listChoiceGroup_builtIn"), findChild(panel, "listChoiceGroup_own")]
            for (const box of boxes) {
                verify(box && box.visible)
                const p = box.mapToItem(root, 0, 0)
                const w = box.width, h = box.height
                // The outline down both sides and along top and bottom, beside
                // the first and the last row.
                const edges = [[p.x, p.y + 20], [p.x + w - 1, p.y + 20], [p.x, p.y + h - 20], [p.x + w - 1, p.y + h - 20],
                               [p.x + w / 2, p.y], [p.x + w / 2, p.y + h - 1]]
                for (const [x, y] of edges) {
                    const c = image.pixel(Math.floor(x), Math.floor(y))
                    verify(near(c, K.Palette.cardBorder), "outline at " + x + "," + y + " is " + c)
                }
                // Outside the rounded corners the backdrop shows, not a row.
                const corners = [[p.x + 1, p.y + 1], [p.x + w - 2, p.y + 1], [p.x + 1, p.y + h - 2], [p.x + w - 2, p.y + h - 2]]
                for (const [x, y] of corners) {
                    const c = image.pixel(Math.floor(x), Math.floor(y))
                    verify(near(c, backdrop.color), "corner at " + x + "," + y + " is " + c)
                }
            }
        }
    }
}
