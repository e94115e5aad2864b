import QtQuick
import QtTest
import Kestrand.Kit as K
import Kestrand.Fixtures
import Kestrand.Schedules

// The time picker with the keyboard alone: it opens on the chosen hour,
// the arrows move within a column, Tab goes between the columns and stays
// in the picker, Return and Space pick, Escape closes it and the focus is
// back on its field, also when the mouse opened it.
Item {
    id: root
    width: 1000
    height: 640

    Component {
        id: screenComponent
        Item {
            anchors.fill: parent
            property alias fixture: fixture
            ScheduleFixture {
                id: fixture
                zone: "Europe/Berlin"
                now: "2026-12-14T10:00:00"
            }
            SchedulesView { anchors.fill: parent }
        }
    }

    TestCase {
        name: "TimePicker"
        when: windowShown

        // A new schedule's editor, its first range 09:00 - 17:00.
        function makeEditor() {
            const screen = createTemporaryObject(screenComponent, root)
            screen.fixture.schedules = []
            waitForRendering(screen)
            mouseClick(findChild(screen, "emptyNewScheduleButton"))
            waitForRendering(screen)
            return screen
        }

        function field(screen, name) {
            return findChild(findChild(screen, "timeRange_0"), name)
        }

        // The value of the cell the keyboard is on in a column.
        function keyCell(column) {
            return column.currentItem ? column.currentItem.modelData : -1
        }

        function openWithKeys(field) {
            field.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Space)
            const picker = findChild(field, "timePicker")
            tryVerify(() => picker.opened, 1000, "Space opens the picker")
            return picker
        }

        function test_keys_pick_hour_and_minute() {
            const screen = makeEditor()
            const start = field(screen, "startField")
            compare(start.title, "09:00")
            const picker = openWithKeys(start)
            const hours = findChild(picker.contentItem, "hourColumn")
            const minutes = findChild(picker.contentItem, "minuteColumn")
            tryVerify(() => hours.activeFocus, 1000, "the picker takes the focus")
            compare(keyCell(hours), 9, "on the chosen hour")
            // Near the foot of the window, it opens above the field.
            const box = picker.contentItem.mapToItem(root, 0, 0)
            verify(box.y >= 0 && box.y + picker.contentItem.height <= root.height, "the picker is in the window: " + box.y)
            verify(box.y < start.mapToItem(root, 0, 0).y, "above the field")
            const cell = hours.currentItem.mapToItem(root, 0, 0)
            verify(cell.y >= box.y && cell.y + hours.currentItem.height <= box.y + picker.contentItem.height,
                   "the cell the keyboard is on shows")

            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_Up)
            compare(keyCell(hours), 10)
            compare(start.title, "09:00", "moving picks nothing")
            keyClick(Qt.Key_Return)
            compare(start.title, "10:00")
            verify(picker.opened, "a pick leaves the picker open")

            keyClick(Qt.Key_Tab)
            verify(minutes.activeFocus, "Tab goes to the minutes")
            compare(keyCell(minutes), 0)
            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_Space)
            compare(start.title, "10:10")

            // Tab and Shift+Tab go round the two columns only.
            keyClick(Qt.Key_Tab)
            verify(hours.activeFocus, "Tab comes back to the hours, inside the picker")
            keyClick(Qt.Key_Tab, Qt.ShiftModifier)
            verify(minutes.activeFocus, "Shift+Tab goes round too")
            keyClick(Qt.Key_Tab, Qt.ShiftModifier)
            verify(hours.activeFocus)

            keyClick(Qt.Key_Escape)
            tryVerify(() => !picker.opened, 1000, "Escape closes the picker")
            tryVerify(() => start.activeFocus, 1000, "the focus is back on the field")
            compare(start.title, "10:10")
        }

        function test_off_grid_minute_starts_on_no_cell() {
            const screen = makeEditor()
            const start = field(screen, "startField")
            start.minutes = 452   // 07:32, not from this picker
            const picker = openWithKeys(start)
            const minutes = findChild(picker.contentItem, "minuteColumn")
            keyClick(Qt.Key_Tab)
            verify(minutes.activeFocus)
            compare(keyCell(minutes), -1, "no cell matches 32")
            keyClick(Qt.Key_Down)
            compare(keyCell(minutes), 35, "the nearest cell after it")
        }

        function test_escape_after_opening_with_the_mouse() {
            const screen = makeEditor()
            const end = field(screen, "endField")
            mouseClick(end)
            const picker = findChild(end, "timePicker")
            tryVerify(() => picker.opened)
            const hours = findChild(picker.contentItem, "hourColumn")
            tryVerify(() => hours.activeFocus, 1000, "the picker has the keyboard")
            compare(keyCell(hours), 17)
            keyClick(Qt.Key_Up)
            keyClick(Qt.Key_Return)
            compare(end.title, "16:00")
            keyClick(Qt.Key_Escape)
            tryVerify(() => !picker.opened, 1000, "Escape closes it")
            tryVerify(() => end.activeFocus, 1000, "the focus is back on the field")
        }
    }
}
