import QtQuick
import QtTest
import Kestrand.Kit as K
import Kestrand.Fixtures
import Kestrand.Settings

// The Settings screen and the setup driven with clicks and keys over a
// fixture of the app's services.
Item {
    id: root
    width: 1000
    height: 1100

    Component {
        id: settingsComponent
        Item {
            anchors.fill: parent
            property alias fixture: fixture
            SettingsFixture { id: fixture; now: "2026-12-14T10:00:00" }
            SettingsView { anchors.fill: parent }
        }
    }
    Component {
        id: setupComponent
        Item {
            anchors.fill: parent
            property alias fixture: fixture
            property alias dialog: dialog
            SettingsFixture { id: fixture }
            SetupDialog { id: dialog; anchors.fill: parent; focus: true }
        }
    }

    KeyEvents { id: gateKeys }

    TestCase {
        name: "Settings"
        when: windowShown

        // A committing control takes presses once it has shown a moment.
        function waitForGate() { wait(gateKeys.gateDelay() + 50) }

        function make(component, setup) {
            const screen = createTemporaryObject(component, root)
            setup(screen.fixture)
            waitForRendering(screen)
            return screen
        }

        // Longer than a double click lasts: buttons that just appeared take
        // clicks again.
        function waitPastDoubleClick() {
            wait(Qt.styleHints.mouseDoubleClickInterval + 50)
        }

        function test_release_start_asks_and_confirm_goes_at_once() {
            const screen = make(settingsComponent, f => { f.longHardLock = true })
            verify(findChild(screen, "hardLocksSection").visible)
            waitPastDoubleClick()
            mouseClick(findChild(screen, "release_start"))
            compare(screen.fixture.questionTitle, "Start the 7 days?")
            compare(screen.fixture.calls, [])
            screen.fixture.cancel()
            compare(screen.fixture.calls, [], "Keep hard locks leaves everything")
            // A click of its own, not the next of a burst.
            waitForGate()
            mouseClick(findChild(screen, "release_start"))
            screen.fixture.confirm()
            compare(screen.fixture.calls, ["release start"])

            screen.fixture.releaseStartedDaysAgo = 1
            screen.fixture.confirmedDays = 1
            waitForRendering(screen)
            compare(findChild(screen, "releaseStatus").text, "Day 2 of 7")
            waitPastDoubleClick()
            mouseClick(findChild(screen, "release_confirm"))
            compare(screen.fixture.questionTitle, "")
            compare(screen.fixture.calls, ["release start", "release confirm"])
        }

        function test_finish_asks() {
            const screen = make(settingsComponent, f => { f.releaseStartedDaysAgo = 8; f.confirmedDays = 7 })
            waitPastDoubleClick()
            mouseClick(findChild(screen, "release_finish"))
            compare(screen.fixture.questionTitle, "Cancel all hard locks?")
            screen.fixture.confirm()
            compare(screen.fixture.calls, ["release finish"])
        }

        function test_no_hard_locks_section_without_reason() {
            const screen = make(settingsComponent, f => {})
            verify(!findChild(screen, "hardLocksSection").visible)
        }

        function test_fix_buttons() {
            const screen = make(settingsComponent, f => { f.filterStatus = "off"; f.serviceStatus = "needsApproval" })
            compare(findChild(screen, "protectionTitle").text, "Blocking isn’t working")
            mouseClick(findChild(screen, "filterRowFix"))
            mouseClick(findChild(screen, "serviceRowFix"))
            compare(screen.fixture.calls, ["turnOnFilter", "showSetup"])
            screen.fixture.filterStatus = "on"
            screen.fixture.health = "behind"
            waitForRendering(screen)
            verify(!findChild(screen, "filterRowFix").visible, "an alert without a Fix")
        }

        function test_switches_write_through() {
            const screen = make(settingsComponent, f => {})
            mouseClick(findChild(screen, "loginSwitch"))
            mouseClick(findChild(screen, "notifySwitch"))
            mouseClick(findChild(screen, "automaticChecksSwitch"))
            compare(screen.fixture.calls, ["loginOn", "notifyOff", "checksOff"])
        }

        function test_appearance_segments() {
            const screen = make(settingsComponent, f => {})
            mouseClick(findChild(screen, "appearance_dark"))
            compare(K.Appearance.choice, "dark")
            mouseClick(findChild(screen, "appearance_system"))
            compare(K.Appearance.choice, "system")
        }

        function test_setup_turn_on_check_again_and_done() {
            const screen = make(setupComponent, f => { f.serviceStatus = "notInstalled" })
            compare(findChild(screen, "setupTitle").text, "Set up blocking")
            verify(findChild(screen, "setupCloseButton"))
            mouseClick(findChild(screen, "setupDaemonAction"))
            compare(screen.fixture.calls, ["installService"])
            const check = findChild(screen, "checkAgainButton")
            mouseClick(check)
            compare(check.text, "Checking…")
            verify(!check.enabled)
            mouseClick(check)
            compare(screen.fixture.pendingChecks, 1, "one check at a time")
            screen.fixture.serviceStatus = "connected"
            screen.fixture.finishCheck()
            waitForRendering(screen)
            compare(check.text, "Check again")
            compare(findChild(screen, "setupTitle").text, "Blocking works")
            closeSpy.target = screen.dialog
            closeSpy.clear()
            // The click left the keyboard on Check again: Return checks again.
            screen.dialog.forceActiveFocus()
            compare(screen.Window.activeFocusItem, check)
            keyClick(Qt.Key_Return)
            compare(screen.fixture.pendingChecks, 1, "Return presses the focused Check again")
            compare(closeSpy.count, 0)
            screen.fixture.finishCheck()
            waitForRendering(screen)
            const focused = () => screen.Window.activeFocusItem
            for (let i = 0; i < 6 && focused().objectName !== "setupDoneButton"; ++i) keyClick(Qt.Key_Tab)
            compare(focused().objectName, "setupDoneButton")
            keyClick(Qt.Key_Return)
            compare(closeSpy.count, 1, "Return presses Done")
        }

        // Turn on and Fix wait for their answer: a double click sends one
        // command, and the buttons are disabled until the answer.
        function test_setup_buttons_wait_for_their_answer() {
            const screen = make(setupComponent, f => {
                f.serviceStatus = "notInstalled"; f.filterStatus = "off"; f.holdsSetupReplies = true })
            const daemon = findChild(screen, "setupDaemonAction")
            const filter = findChild(screen, "setupFilterAction")
            mouseDoubleClickSequence(daemon)
            mouseDoubleClickSequence(filter)
            compare(screen.fixture.calls, ["installService", "turnOnFilter"])
            verify(!daemon.enabled)
            verify(!filter.enabled)
            screen.fixture.replySetup()
            waitForRendering(screen)
            verify(daemon.enabled)
            verify(filter.enabled)
            mouseClick(filter)
            compare(screen.fixture.calls, ["installService", "turnOnFilter", "turnOnFilter"])
        }

        function test_fix_waits_for_its_answer() {
            const screen = make(settingsComponent, f => { f.filterStatus = "off"; f.holdsSetupReplies = true })
            const fix = findChild(screen, "filterRowFix")
            mouseDoubleClickSequence(fix)
            compare(screen.fixture.calls, ["turnOnFilter"])
            verify(!fix.enabled)
            screen.fixture.replySetup()
            waitForRendering(screen)
            verify(fix.enabled)
        }

        // Return on a focused button of the setup presses that button and
        // closes nothing; Return on the dialog itself afterwards presses
        // Done once both parts are done, and nothing before.
        function test_setup_return_presses_the_focused_button_data() {
            return [
                { tag: "Check again, both done", setup: f => {}, button: "checkAgainButton",
                  pressed: f => f.pendingChecks === 1, closes: 0, dialogCloses: 1 },
                { tag: "Turn on the service", setup: f => { f.serviceStatus = "notInstalled" }, button: "setupDaemonAction",
                  pressed: f => f.calls.indexOf("installService") >= 0, closes: 0, dialogCloses: 0 },
                { tag: "Turn on the filter", setup: f => { f.filterStatus = "off" }, button: "setupFilterAction",
                  pressed: f => f.calls.indexOf("turnOnFilter") >= 0, closes: 0, dialogCloses: 0 },
                { tag: "Close, a part not done", setup: f => { f.filterStatus = "off" }, button: "setupCloseButton",
                  pressed: f => true, closes: 1 },
            ]
        }
        function test_setup_return_presses_the_focused_button(data) {
            const screen = make(setupComponent, data.setup)
            closeSpy.target = screen.dialog
            closeSpy.clear()
            screen.dialog.forceActiveFocus()
            const focused = () => screen.Window.activeFocusItem
            for (let i = 0; i < 8 && focused().objectName !== data.button; ++i) keyClick(Qt.Key_Tab)
            compare(focused().objectName, data.button)
            keyClick(Qt.Key_Return)
            verify(data.pressed(screen.fixture), "Return pressed " + data.button + ": " + screen.fixture.calls)
            compare(closeSpy.count, data.closes)
            if (data.closes) return
            screen.dialog.forceActiveFocus()
            keyClick(Qt.Key_Return)
            compare(closeSpy.count, data.dialogCloses)
        }

        function test_return_does_not_close_while_not_done() {
            const screen = make(setupComponent, f => { f.filterStatus = "off" })
            closeSpy.target = screen.dialog
            closeSpy.clear()
            screen.dialog.forceActiveFocus()
            keyClick(Qt.Key_Return)
            compare(closeSpy.count, 0)
            keyClick(Qt.Key_Escape)
            compare(closeSpy.count, 1, "Escape closes")
        }
    }
    SignalSpy { id: closeSpy; signalName: "close" }
}
