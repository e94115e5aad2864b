import QtQuick
import QtTest
import Kestrand.Kit as K
import Kestrand.Blocks
import Kestrand.Tray
import Kestrand.Schedules
import "../../../ui/support/Fixtures.js" as F

// Times and countdowns keep their width as their digits change: the block
// card's countdown and span, the tray's remaining time and a time field
// draw their digits in cells of equal width.
Item {
    id: root
    width: 900
    height: 600

    Component { id: cardComponent; BlockCard { width: 800 } }
    Component { id: panelComponent; MenuBarPanel { runsClock: false } }
    Component { id: timeComponent; TimeField {} }

    TestCase {
        name: "TabularTimes"
        when: windowShown

        function init() { K.AppState.reset() }

        function test_blockCard() {
            const now = new Date()
            const card = createTemporaryObject(cardComponent, root, {
                block: F.block("A1B2C3D4-0000-4000-8000-000000000001", "Deep work", "soft", 600, F.timed(2, "hours"), [], now),
                now: now
            })
            for (const name of ["countdown", "timeRange"]) {
                const label = findChild(card, name)
                verify(label.tabularDigits === true, name)
                verify(label.text !== "")
            }
            // 1h 50m left and 1h 11m left are as wide as each other.
            const countdown = findChild(card, "countdown")
            compare(countdown.text, "1h 50m left")
            const wide = countdown.implicitWidth
            card.now = new Date(now.getTime() + 39 * 60000)
            compare(countdown.text, "1h 11m left")
            compare(countdown.implicitWidth, wide)
        }

        function test_trayRemaining() {
            const now = new Date()
            K.AppState.lists = F.lists()
            K.AppState.hasPlan = true
            K.AppState.blocks = [F.block("A1B2C3D4-0000-4000-8000-000000000001", "Morning focus", "soft", 1770,
                                         F.timed(2, "hours"), [F.social], now)]
            const panel = createTemporaryObject(panelComponent, root)
            panel.model.now = now
            tryVerify(() => findChild(panel, "panelRemaining") !== null)
            const remaining = findChild(panel, "panelRemaining")
            compare(remaining.text, "1h 30m remaining")
            verify(remaining.tabularDigits === true)
        }

        function test_timeField() {
            const field = createTemporaryObject(timeComponent, root, { minutes: 11 * 60 + 11 })
            const title = findChild(field, "selectFieldTabularTitle")
            verify(title.visible)
            compare(title.text, "11:11")
            const wide = title.implicitWidth
            field.minutes = 0
            compare(title.text, "00:00")
            compare(title.implicitWidth, wide)
        }
    }
}
