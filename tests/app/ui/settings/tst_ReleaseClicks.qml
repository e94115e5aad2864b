import QtQuick
import QtTest
import Kestrand.Kit as K
import Kestrand.Fixtures
import Kestrand.Settings

// The release card under a hurried hand: a double or triple click on
// "Confirm today" or "Cancel all hard locks" is one press, whether the
// service answers before a later press (and puts "Keep hard locks" under
// the pointer) or after it; and the keyboard stays on the card itself,
// never on a button the answer brought.
Item {
    id: root
    width: 1000
    height: 1100

    Component {
        id: noReleaseComponent
        Item {
            anchors.fill: parent
            property alias fixture: fixture
            SettingsFixture {
                id: fixture
                now: "2026-12-14T10:00:00"
                longHardLock: true
            }
            SettingsView { anchors.fill: parent }
        }
    }
    Component {
        id: settingsComponent
        Item {
            anchors.fill: parent
            property alias fixture: fixture
            SettingsFixture {
                id: fixture
                now: "2026-12-14T10:00:00"
                releaseStartedDaysAgo: 1
                confirmedDays: 1
            }
            SettingsView { anchors.fill: parent }
        }
    }

    Component {
        id: daySixComponent
        Item {
            anchors.fill: parent
            property alias fixture: fixture
            SettingsFixture {
                id: fixture
                now: "2026-12-14T10:00:00"
                releaseStartedDaysAgo: 5
                confirmedDays: 5
            }
            SettingsView { anchors.fill: parent }
        }
    }

    MouseEvents { id: mouse }
    KeyEvents { id: keys }

    TestCase {
        name: "ReleaseClicks"
        when: windowShown

        // A committing control takes presses once it has shown a moment.
        function waitForGate() { wait(keys.gateDelay() + 50) }

        function centre(screen, item) {
            return item.mapToItem(screen, item.width / 2, item.height / 2)
        }

        // The service confirms day 2: the card then offers only "Keep hard
        // locks", where "Confirm today" was.
        function answerConfirmed(screen) {
            screen.fixture.replyRelease()
            waitForRendering(screen)
            compare(findChild(screen, "releaseStatus").text, "Day 2 of 7 is confirmed")
        }

        function test_double_click_sends_one_command_data() {
            return [
                { tag: "answer between the clicks", answerBetween: true },
                { tag: "answer after the clicks", answerBetween: false },
            ]
        }
        function test_double_click_sends_one_command(data) {
            // A run in which the machine took longer than a double click
            // between the presses shows nothing, and goes again.
            for (let attempt = 1; !doubleClickSendsOneCommand(data); ++attempt) {
                if (attempt === 3) skip("three runs took longer than a double click between the presses")
            }
        }
        function doubleClickSendsOneCommand(data) {
            const screen = createTemporaryObject(settingsComponent, root)
            screen.fixture.holdsReleaseReplies = true
            waitForRendering(screen)
            compare(findChild(screen, "releaseStatus").text, "Day 2 of 7")
            waitPastDoubleClick()
            const point = centre(screen, findChild(screen, "release_confirm"))

            const firstPress = Date.now()
            mouse.press(screen, point.x, point.y)
            mouse.release(screen, point.x, point.y)
            compare(screen.fixture.calls, ["release confirm"])
            verify(!findChild(screen, "release_confirm").enabled, "the buttons wait for the answer")
            verify(!findChild(screen, "release_cancel").enabled)

            if (data.answerBetween) {
                answerConfirmed(screen)
                const keep = findChild(screen, "release_cancel")
                verify(keep.enabled)
                verify(keep.contains(keep.mapFromItem(screen, point.x, point.y)),
                       "the second press lands on \u201cKeep hard locks\u201d")
            }
            // The second half of the double click, as the system sends it.
            mouse.press(screen, point.x, point.y)
            mouse.doubleClick(screen, point.x, point.y)
            mouse.release(screen, point.x, point.y)
            if (Date.now() - firstPress >= Qt.styleHints.mouseDoubleClickInterval) {
                screen.visible = false  // out of the next run's way
                return false
            }
            if (!data.answerBetween) answerConfirmed(screen)

            compare(screen.fixture.calls, ["release confirm"], "one command, and no cancel")
            compare(screen.fixture.questionTitle, "")

            // A later, separate click is a press of its own.
            waitPastDoubleClick()
            mouseClick(findChild(screen, "release_cancel"))
            compare(screen.fixture.calls, ["release confirm", "release cancel"])
            return true
        }

        // Longer than a double click lasts: the card's controls take
        // presses again.
        function waitPastDoubleClick() {
            wait(Qt.styleHints.mouseDoubleClickInterval + 50)
        }

        // The first click of each: "Confirm today" sends at once; "Cancel
        // all hard locks" asks first, and the person confirms.
        function test_hurried_clicks_never_cancel_data() {
            return [
                { tag: "slow double click on Confirm today", start: false, triple: false },
                { tag: "triple click on Confirm today", start: false, triple: true },
                { tag: "slow double click on Cancel all hard locks", start: true, triple: false },
                { tag: "triple click on Cancel all hard locks", start: true, triple: true },
            ]
        }
        function test_hurried_clicks_never_cancel(data) {
            // A run in which the machine took longer than a double click
            // between the presses shows nothing, and goes again.
            for (let attempt = 1; !hurriedClicks(data); ++attempt) {
                if (attempt === 3) skip("three runs took longer than a double click between the presses")
            }
        }
        function hurriedClicks(data) {
            const screen = createTemporaryObject(data.start ? noReleaseComponent : settingsComponent, root)
            screen.fixture.holdsReleaseReplies = true
            waitForRendering(screen)
            waitPastDoubleClick()
            const first = findChild(screen, data.start ? "release_start" : "release_confirm")
            // Near the leading end, as "Keep hard locks" is narrower; after a
            // start it comes to stand a little lower, under the new day dots.
            const point = first.mapToItem(screen, 24, data.start ? first.height - 3 : first.height / 2)

            const firstPress = Date.now()
            mouse.press(screen, point.x, point.y)
            mouse.release(screen, point.x, point.y)
            if (data.start) {
                compare(screen.fixture.questionTitle, "Start the 7 days?")
                screen.fixture.confirm()
            }
            const sent = data.start ? "release start" : "release confirm"
            compare(screen.fixture.calls, [sent])
            screen.fixture.replyRelease()
            waitForRendering(screen)
            compare(findChild(screen, "releaseStatus").text, data.start ? "Day 1 of 7 is confirmed" : "Day 2 of 7 is confirmed")
            const keep = findChild(screen, "release_cancel")
            verify(keep.contains(keep.mapFromItem(screen, point.x, point.y)), "\u201cKeep hard locks\u201d is under the pointer")

            if (data.triple) {
                // The second half of the double click, then a third press,
                // which the system sends as a press of its own.
                mouse.press(screen, point.x, point.y)
                mouse.doubleClick(screen, point.x, point.y)
                mouse.release(screen, point.x, point.y)
            }
            // A second press that came a little late for the system to
            // make a double click of it, or the triple click's third.
            mouse.press(screen, point.x, point.y)
            mouse.release(screen, point.x, point.y)
            if (Date.now() - firstPress >= Qt.styleHints.mouseDoubleClickInterval) {
                screen.visible = false  // out of the next run's way
                return false
            }

            compare(screen.fixture.calls, [sent], "no cancel")
            compare(findChild(screen, "releaseStatus").text, data.start ? "Day 1 of 7 is confirmed" : "Day 2 of 7 is confirmed")
            // Once the card has stood still for a moment, a click counts.
            waitPastDoubleClick()
            mouse.press(screen, point.x, point.y)
            mouse.release(screen, point.x, point.y)
            compare(screen.fixture.calls, [sent, "release cancel"])
            return true
        }

        // Confirmed by key while the answer is out: the answer puts "Keep
        // hard locks" where "Confirm today" was, and the keyboard stays on
        // the card itself; the next Tab reaches the button.
        function test_keyboard_confirm_keeps_the_focus_on_the_card() {
            const screen = createTemporaryObject(settingsComponent, root)
            screen.fixture.holdsReleaseReplies = true
            waitForRendering(screen)
            findChild(screen, "release_confirm").forceActiveFocus(Qt.TabFocusReason)
            waitForGate()
            keyClick(Qt.Key_Space)
            compare(screen.fixture.calls, ["release confirm"])
            screen.fixture.replyRelease()
            waitForRendering(screen)
            compare(findChild(screen, "releaseStatus").text, "Day 2 of 7 is confirmed")
            const keep = findChild(screen, "release_cancel")
            const card = findChild(screen, "releaseCardKeys")
            wait(50)
            verify(root.Window.activeFocusItem === card, "the keyboard is on the card")
            verify(findChild(screen, "releaseCardRing").visible, "the card shows its ring")
            keyClick(Qt.Key_Space)
            compare(screen.fixture.calls, ["release confirm"], "Space on the card sends nothing")
            // And the keyboard goes on from there, without the mouse.
            keyClick(Qt.Key_Tab)
            verify(keep.activeFocus, "Tab reaches \u201cKeep hard locks\u201d")
            waitForGate()
            keyClick(Qt.Key_Space)
            compare(screen.fixture.calls, ["release confirm", "release cancel"])
        }

        // Day 6 with a service that answers at once: once "Confirm today"
        // is pressed, by key or pointer, a second Space or a held Space
        // sends nothing, the keyboard is on the card, and Tab then reaches
        // "Keep hard locks".
        function test_day_six_answered_at_once_data() {
            return [
                { tag: "Space, then Space 60 ms later", press: "key", then: "second" },
                { tag: "Space held", press: "key", then: "held" },
                { tag: "click, then Space 60 ms later", press: "pointer", then: "second" },
                { tag: "click, then Space held", press: "pointer", then: "held" },
            ]
        }
        function test_day_six_answered_at_once(data) {
            const screen = createTemporaryObject(daySixComponent, root)
            waitForRendering(screen)
            compare(findChild(screen, "releaseStatus").text, "Day 6 of 7")
            const confirm = findChild(screen, "release_confirm")
            const card = findChild(screen, "releaseCardKeys")
            if (data.press === "key") {
                confirm.forceActiveFocus(Qt.TabFocusReason)
                keyClick(Qt.Key_Tab)
                keyClick(Qt.Key_Backtab, Qt.ShiftModifier)
                verify(confirm.activeFocus)
                waitForGate()
                if (data.then === "held") {
                    // The system's first press, then its repeats.
                    keys.press(card, Qt.Key_Space, false)
                    for (let i = 0; i < 4; ++i) {
                        wait(30)  // the system's repeat rate
                        keys.release(card, Qt.Key_Space, true)
                        keys.press(card, Qt.Key_Space, true)
                    }
                    keys.release(card, Qt.Key_Space, false)
                } else {
                    keyClick(Qt.Key_Space)
                    wait(60)
                    keyClick(Qt.Key_Space)
                }
            } else {
                waitPastDoubleClick()
                mouseClick(confirm)
                if (data.then === "held") {
                    keys.press(card, Qt.Key_Space, false)
                    for (let i = 0; i < 4; ++i) {
                        wait(30)  // the system's repeat rate
                        keys.release(card, Qt.Key_Space, true)
                        keys.press(card, Qt.Key_Space, true)
                    }
                    keys.release(card, Qt.Key_Space, false)
                } else {
                    wait(60)
                    keyClick(Qt.Key_Space)
                }
            }
            compare(screen.fixture.calls, ["release confirm"], "one confirm, and no cancel")
            compare(findChild(screen, "releaseStatus").text, "Day 6 of 7 is confirmed")
            const keep = findChild(screen, "release_cancel")
            verify(!keep.activeFocus, "the answer put no focus on \u201cKeep hard locks\u201d")
            verify(root.Window.activeFocusItem === card, "the keyboard is on the card")
            keyClick(Qt.Key_Tab)
            verify(keep.activeFocus, "Tab reaches \u201cKeep hard locks\u201d")
        }

        function test_keyboard_press_while_busy_sends_nothing() {
            const screen = createTemporaryObject(settingsComponent, root)
            screen.fixture.holdsReleaseReplies = true
            waitForRendering(screen)
            const confirm = findChild(screen, "release_confirm")
            confirm.forceActiveFocus()
            waitForGate()
            keyClick(Qt.Key_Space)
            compare(screen.fixture.calls, ["release confirm"])
            keyClick(Qt.Key_Space)
            compare(screen.fixture.calls, ["release confirm"], "nothing more while the answer is out")
        }
    }
}
