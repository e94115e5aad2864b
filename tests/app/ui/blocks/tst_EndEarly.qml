import QtQuick
import QtTest
import Kestrand.Fixtures
import Kestrand.Kit as K
import Kestrand.Blocks
import "../../../ui/support/Fixtures.js" as F

// "End early…" waits while its stop runs: the button greys out, a click
// asks nothing, and the answer gives it back.
Item {
    id: root
    width: 900
    height: 700

    readonly property string blockID: "A1B2C3D4-0000-4000-8000-000000000001"

    Component {
        id: screenComponent
        BlocksView { anchors.fill: parent; runsClock: false }
    }

    KeyEvents { id: gateKeys }

    TestCase {
        name: "EndEarly"
        when: windowShown

        // A committing control takes presses once it has shown a moment.
        function waitForGate() { wait(gateKeys.gateDelay() + 50) }

        function init() {
            K.AppState.reset()
            K.AppState.lists = F.lists()
            K.AppState.hasPlan = true
        }

        function stops() { return K.AppState.commands.filter(c => c.name === "stopBlock") }

        function test_end_early_waits_for_its_stop() {
            const now = new Date()
            K.AppState.blocks = [F.block(root.blockID, "Morning focus", "soft", 30, F.timed(1, "hours"), [F.deepWork], now)]
            const screen = createTemporaryObject(screenComponent, root)
            screen.now = now
            waitForRendering(screen)
            const button = findChild(screen, "endEarlyButton")
            verify(button && button.visible)
            verify(button.enabled)

            waitForGate()
            mouseClick(button)
            compare(K.AppState.confirmation.title, "End “Morning focus”?")
            K.AppState.confirm()
            compare(stops().length, 1)
            verify(!button.enabled, "greyed while the stop runs")

            // Asking again shows no question that would send nothing.
            waitForGate()
            mouseClick(button)
            button.forceActiveFocus()
            keyClick(Qt.Key_Space)
            verify(!K.AppState.confirmation, "no second question")
            compare(stops().length, 1)

            // The service refuses: the block stays and the button is back.
            K.AppState.finishCommand(stops()[0].ticket, false)
            verify(button.enabled)
            // Enabled again, it takes presses once it has shown a moment.
            waitForGate()
            mouseClick(button)
            compare(K.AppState.confirmation.title, "End “Morning focus”?")
            K.AppState.confirm()
            compare(stops().length, 2)
        }
    }
}
