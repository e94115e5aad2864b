import QtQuick
import QtTest
import Kestrand.Kit as K
import Kestrand.Blocks
import "../../../ui/support/Fixtures.js" as F

// This test runs with LC_TIME=de_DE and LC_MESSAGES=en_US (see the test's
// environment): every date the screens write follows LC_TIME, so the card's
// dates and the duration editor's end read as German dates, never as
// American ones.
Item {
    id: root
    width: 900
    height: 400

    Component {
        id: cardComponent
        BlockCard { width: 800 }
    }
    Component {
        id: editorComponent
        DurationEditor {}
    }

    TestCase {
        name: "TimeLocale"
        when: windowShown

        function test_theTimeLocaleIsLcTime() {
            compare(BlocksText.timeLocale, "de_DE")
        }

        function test_cardDatesFollowLcTime() {
            const now = new Date()
            const card = createTemporaryObject(cardComponent, root, {
                block: F.block("A1B2C3D4-0000-4000-8000-000000000009", "Deep work", "soft", 2 * 86400,
                               F.timed(3, "days"), [], now),
                now: now
            })
            const text = findChild(card, "timeRange").text
            // "14. Dez. 09:05 – 17. Dez. 09:05 · 3 days" in German; an
            // American date would read "Dec 14 9:05 AM".
            verify(/^\d{1,2}\. \S+ \d{2}:\d{2} – \d{1,2}\. \S+ \d{2}:\d{2} · /.test(text), text)
            verify(!/AM|PM/.test(text), text)
        }

        function test_endPreviewFollowsLcTime() {
            const editor = createTemporaryObject(editorComponent, root)
            editor.open(F.timed(2, "hours"))
            const text = findChild(editor, "durationEndPreview").text
            // The abbreviated German date with the short time.
            verify(/^Ends \d{2}\.\d{2}\.\d{2,4}, \d{2}:\d{2}$/.test(text), text)
        }
    }
}
