import QtQuick
import QtTest
import Kestrand.Kit as K

// Focus rings show only while the keyboard is in use, move with Tab, and
// sit outside the control's shape (visible on a filled accent button).
Item {
    id: root
    width: 420
    height: 160

    Rectangle { anchors.fill: parent; color: K.Palette.pageBackground }
    Row {
        x: 40
        y: 40
        spacing: 20
        K.FilledButton { id: filled; objectName: "filled"; text: "Start block" }
        K.OutlineButton { id: outline; objectName: "outline"; text: "Cancel" }
        K.ChoiceButton { id: choice; objectName: "choice"; width: 140; title: "Soft lock"; symbol: "lock.open.fill" }
    }

    TestCase {
        name: "FocusRing"
        when: windowShown

        function ringOf(control) {
            for (let i = 0; i < control.children.length; ++i) {
                const child = control.children[i]
                if (child.hasOwnProperty("cornerRadius") && child.hasOwnProperty("gap")) return child
            }
            fail("no focus ring in " + control.objectName)
        }

        function init() {
            K.Appearance.choice = "light"
            mouseClick(root, 5, 5)      // a click: no keyboard use
            filled.forceActiveFocus()
        }

        function test_focusByCodeOrClickShowsNoRing() {
            verify(filled.activeFocus)
            verify(!K.KeyboardUse.isActive)
            verify(!ringOf(filled).visible)
            mouseClick(outline)
            verify(outline.activeFocus)
            verify(!ringOf(outline).visible)
        }

        function test_tabMovesTheRingAndAClickHidesIt() {
            keyClick(Qt.Key_Tab)
            verify(outline.activeFocus)
            verify(ringOf(outline).visible)
            verify(!ringOf(filled).visible)
            keyClick(Qt.Key_Tab)
            verify(choice.activeFocus)
            verify(ringOf(choice).visible)
            verify(!ringOf(outline).visible)

            mouseClick(root, 5, 5)
            verify(!ringOf(choice).visible)
            // The next key press shows the focused control's ring again.
            keyClick(Qt.Key_Right)
            verify(ringOf(choice).visible)
        }

        function test_rightClickAndModifiersAlone() {
            keyClick(Qt.Key_Tab)
            verify(ringOf(outline).visible)
            mouseClick(root, 5, 5, Qt.RightButton)
            verify(!ringOf(outline).visible)
            keyClick(Qt.Key_Shift)
            verify(!ringOf(outline).visible)
        }

        // The ring has the accent's value in light mode; drawn inside the
        // filled button it would vanish into the fill. It must lie outside,
        // with a gap of background between it and the fill.
        function test_ringOfFilledButtonShowsInLightMode() {
            keyClick(Qt.Key_Tab)
            keyClick(Qt.Key_Tab, Qt.ShiftModifier)
            verify(filled.activeFocus)
            const ring = ringOf(filled)
            verify(ring.visible)
            verify(Qt.colorEqual(ring.border.color, K.Palette.accent))
            verify(ring.x < 0 && ring.width > filled.width)

            const image = grabImage(root)
            const p = filled.mapToItem(root, 0, filled.height / 2)
            const inFill = image.pixel(p.x + 4, p.y)
            const inGap = image.pixel(p.x - 1, p.y)
            const onRing = image.pixel(p.x - 2.5, p.y)
            verify(Qt.colorEqual(inFill, K.Palette.accent), "fill " + inFill)
            verify(Qt.colorEqual(inGap, K.Palette.pageBackground), "gap " + inGap)
            verify(Qt.colorEqual(onRing, K.Palette.accentBright), "ring " + onRing)
        }
    }
}
