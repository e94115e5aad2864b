import QtQuick
import QtTest
import Kestrand.Kit as K
import Kestrand.Fixtures
import Kestrand.Settings

// The release card under a hurried hand: a double click on "Confirm today"
// is one press, whether the service answers before the second press (and
// puts "Keep hard locks" under the pointer) or after it.
Item {
    id: root
    width: 1000
    height: 1100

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
            mouseClick(findChild(screen, "release_cancel"))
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
