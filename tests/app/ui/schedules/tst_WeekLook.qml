import QtQuick
import QtTest
import Kestrand.Kit as K
import Kestrand.Schedules

// The week preview as drawn: the bars of the schedule's days at full
// strength and the others dimmed to 0.45, their letters in the label or
// the tertiary colour, segments in the accent, hours with equal digits.
Item {
    id: root
    width: 400
    height: 420

    Component { id: previewComponent; WeekPreview { width: 360 } }

    // Weekdays 09:00–17:00, as the editor model hands it.
    function weekdays() {
        const week = []
        const letters = ["M", "T", "W", "T", "F", "S", "S"]
        for (let i = 0; i < 7; ++i) {
            const chosen = i < 5
            week.push({ letter: letters[i], chosen: chosen,
                        segments: chosen ? [{ top: 127.5, height: 113.33 }] : [] })
        }
        return week
    }

    function same(a, b) { return Qt.colorEqual(a, b) }

    TestCase {
        name: "WeekLook"
        when: windowShown

        function cleanup() { K.Appearance.choice = "system" }

        function test_chosenDaysAtFullStrengthOthersDimmed() {
            for (const appearance of ["light", "dark"]) {
                K.Appearance.choice = appearance
                const preview = createTemporaryObject(previewComponent, root, { week: weekdays() })
                waitForRendering(preview)
                for (let i = 0; i < 7; ++i) {
                    const chosen = i < 5
                    const bar = findChild(preview, "weekBar_" + i)
                    verify(same(bar.color, K.Palette.track), appearance + " bar " + i)
                    compare(bar.opacity, chosen ? 1 : 0.45, "bar " + i)
                    compare(bar.height, 340)
                    const letter = findChild(preview, "weekLetter_" + i)
                    verify(same(letter.color, chosen ? K.Palette.textLabel : K.Palette.textTertiary),
                           appearance + " letter " + i)
                }
                const monday = findChild(preview, "weekColumn_0")
                const segment = findChild(monday, "weekSegment")
                verify(same(segment.color, K.Palette.accent))
                compare(segment.y, 127.5)
            }
        }

        function test_noDaysDimsEveryBar() {
            const week = weekdays().map(day => ({ letter: day.letter, chosen: false, segments: [] }))
            const preview = createTemporaryObject(previewComponent, root, { week: week })
            for (let i = 0; i < 7; ++i) compare(findChild(preview, "weekBar_" + i).opacity, 0.45)
        }

        function test_hoursHaveEqualDigits() {
            const preview = createTemporaryObject(previewComponent, root, { week: weekdays() })
            const widths = []
            for (const h of [0, 6, 12, 18, 24]) {
                const label = findChild(preview, "weekHour_" + h)
                verify(label.tabularDigits === true)
                widths.push(label.implicitWidth)
                compare(label.y, h * 340 / 24 - 6)
            }
            compare(new Set(widths).size, 1)
        }
    }
}
