import QtQuick
import QtTest
import Kestrand.Kit as K
import Kestrand.Fixtures
import Kestrand.Settings

// The release card under a hurried hand: a double or triple click on
// "Confirm today" or "Cancel all hard locks" is one press, whether the
// service answers before a later press (and puts "Keep hard locks" under
// the pointer) or after it; and the keyboard stays on the card.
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

    MouseEvents { id: mouse }

    TestCase {
        name: "ReleaseClicks"
        when: windowShown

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
            const screen = createTemporaryObject(settingsComponent, root)
            screen.fixture.holdsReleaseReplies = true
            waitForRendering(screen)
            compare(findChild(screen, "releaseStatus").text, "Day 2 of 7")
            waitPastDoubleClick()
            const point = centre(screen, findChild(screen, "release_confirm"))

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
            if (!data.answerBetween) answerConfirmed(screen)

            compare(screen.fixture.calls, ["release confirm"], "one command, and no cancel")
            compare(screen.fixture.questionTitle, "")

            // A later, separate click is a press of its own.
            waitPastDoubleClick()
            mouseClick(findChild(screen, "release_cancel"))
            compare(screen.fixture.calls, ["release confirm", "release cancel"])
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
            const screen = createTemporaryObject(data.start ? noReleaseComponent : settingsComponent, root)
            screen.fixture.holdsReleaseReplies = true
            waitForRendering(screen)
            waitPastDoubleClick()
            const first = findChild(screen, data.start ? "release_start" : "release_confirm")
            // Near the leading end, as "Keep hard locks" is narrower; after a
            // start it comes to stand a little lower, under the new day dots.
            const point = first.mapToItem(screen, 24, data.start ? first.height - 3 : first.height / 2)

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

            compare(screen.fixture.calls, [sent], "no cancel")
            compare(findChild(screen, "releaseStatus").text, data.start ? "Day 1 of 7 is confirmed" : "Day 2 of 7 is confirmed")
            // Once the card has stood still for a moment, a click counts.
            waitPastDoubleClick()
            mouse.press(screen, point.x, point.y)
            mouse.release(screen, point.x, point.y)
            compare(screen.fixture.calls, [sent, "release cancel"])
        }

        function test_keyboard_confirm_keeps_the_focus_on_the_card() {
            const screen = createTemporaryObject(settingsComponent, root)
            screen.fixture.holdsReleaseReplies = true
            waitForRendering(screen)
            findChild(screen, "release_confirm").forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Space)
            compare(screen.fixture.calls, ["release confirm"])
            screen.fixture.replyRelease()
            waitForRendering(screen)
            compare(findChild(screen, "releaseStatus").text, "Day 2 of 7 is confirmed")
            const keep = findChild(screen, "release_cancel")
            tryVerify(() => keep.activeFocus, 1000, "the focus is on the card's button")
            // And the keyboard goes on from there, without the mouse.
            keyClick(Qt.Key_Space)
            compare(screen.fixture.calls, ["release confirm", "release cancel"])
        }

        function test_keyboard_press_while_busy_sends_nothing() {
            const screen = createTemporaryObject(settingsComponent, root)
            screen.fixture.holdsReleaseReplies = true
            waitForRendering(screen)
            const confirm = findChild(screen, "release_confirm")
            confirm.forceActiveFocus()
            keyClick(Qt.Key_Space)
            compare(screen.fixture.calls, ["release confirm"])
            keyClick(Qt.Key_Space)
            compare(screen.fixture.calls, ["release confirm"], "nothing more while the answer is out")
        }
    }
}
