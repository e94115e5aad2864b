import QtQuick
import QtTest
import Kestrand.Kit as K
import Kestrand.Fixtures
import Kestrand.Schedules

// The Schedules screen driven with the mouse and keyboard over a fixture
// of the app's state: questions before a hard lock, one command per click,
// the hard lock of a running range, the editor's edits.
Item {
    id: root
    width: 1000
    height: 640

    Component {
        id: screenComponent
        Item {
            anchors.fill: parent
            property alias fixture: fixture
            property alias view: view
            ScheduleFixture {
                id: fixture
                zone: "Europe/Berlin"
                now: "2026-12-14T10:00:00"
            }
            SchedulesView {
                id: view
                anchors.fill: parent
            }
        }
    }

    MouseEvents { id: mouse }

    KeyEvents { id: gateKeys }

    TestCase {
        name: "Schedules"
        when: windowShown

        // A committing control takes presses once it has shown a moment.
        function waitForGate() { wait(gateKeys.gateDelay() + 50) }

        function makeScreen(schedules) {
            const screen = createTemporaryObject(screenComponent, root)
            screen.fixture.schedules = schedules
            waitForRendering(screen)
            return screen
        }

        function click(screen, name) {
            const item = findChild(screen, name)
            verify(item, name)
            verify(item.visible, name + " is visible")
            mouseClick(item)
            return item
        }

        function test_hard_template_asks_before_saving() {
            const screen = makeScreen([])
            click(screen, "templateCard_1")
            compare(findChild(screen, "scheduleNameField").text, "Wind down")
            click(screen, "saveScheduleButton")
            compare(screen.fixture.questionTitle, "Save with a hard lock?")
            compare(screen.fixture.sent.length, 0)
            // "Go back": nothing is sent and the editor stays.
            screen.fixture.cancel()
            verify(findChild(screen, "saveScheduleButton").visible)
            click(screen, "saveScheduleButton")
            screen.fixture.confirm()
            compare(screen.fixture.sent, ["save Wind down"])
            screen.fixture.reply(true)
            waitForRendering(screen)
            verify(findChild(screen, "scheduleCard_0"), "the editor closed on the cards")
            compare(findChild(findChild(screen, "scheduleCard_0"), "scheduleTitle").text, "Wind down")
        }

        function test_one_save_per_click_and_refused_save_keeps_the_edits() {
            const screen = makeScreen([])
            click(screen, "emptyNewScheduleButton")
            const save = findChild(screen, "saveScheduleButton")
            verify(!save.enabled, "no list chosen yet")
            waitForRendering(screen)
            click(screen, "listChoice_" + findChild(screen, "scheduleListChoice").lists[0].id)
            verify(save.enabled)
            const name = findChild(screen, "scheduleNameField")
            mouseClick(name)
            keyClick(Qt.Key_F)
            keyClick(Qt.Key_O)
            mouseClick(save)
            mouseClick(save)
            compare(screen.fixture.sent, ["save fo"])
            screen.fixture.reply(false)
            compare(name.text, "fo")
            verify(save.visible)
            mouseClick(save)
            compare(screen.fixture.sent.length, 2)
        }

        function test_editor_edits() {
            const screen = makeScreen([])
            click(screen, "emptyNewScheduleButton")
            verify(!findChild(findChild(screen, "timeRange_0"), "removeTimeButton").visible)
            click(screen, "addTimeButton")
            const second = findChild(screen, "timeRange_1")
            compare(findChild(second, "startField").title, "17:00")
            compare(findChild(second, "endField").title, "18:00")
            verify(findChild(findChild(screen, "timeRange_0"), "removeTimeButton").visible)
            // The picker: hour 20 keeps the minutes; the picker stays open.
            const endField = findChild(second, "endField")
            mouseClick(endField)
            const picker = findChild(endField, "timePicker")
            tryVerify(() => picker.opened)
            const hour = findChild(picker.contentItem, "hourColumn_20")
            verify(hour, "the hour cell near the chosen one is shown")
            mouseClick(hour)
            compare(endField.title, "20:00")
            verify(picker.opened)
            keyClick(Qt.Key_Escape)
            tryVerify(() => !picker.opened)
            click(screen, "dayButton_1")
            click(screen, "dayButton_2")
            click(screen, "dayButton_3")
            click(screen, "dayButton_4")
            click(screen, "dayButton_5")
            compare(findChild(screen, "weekSummary").text, "Choose days and times.")
        }

        // A double click on a range's remove button removes that range
        // only: the rows close up, and the next range's button, now under
        // the pointer, drops the second click (the pointer moved 1 px in
        // between, as a hand does).
        function test_double_click_on_remove_removes_one_range_data() {
            return [
                { tag: "double click", pair: true },
                { tag: "slow double click", pair: false },
            ]
        }
        function test_double_click_on_remove_removes_one_range(data) {
            // A run in which the machine took longer than a double click
            // between the two presses shows nothing, and goes again.
            for (let attempt = 1; !doubleClickOnRemove(data); ++attempt) {
                if (attempt === 3) skip("three runs took longer than a double click between the two presses")
            }
        }
        function doubleClickOnRemove(data) {
            const screen = makeScreen([
                { name: "Split", days: [1], ranges: [[540, 600], [600, 660], [660, 720]], hard: false, isOn: false, lists: [0] }
            ])
            click(findChild(screen, "scheduleCard_0"), "editScheduleButton")
            waitForRendering(screen)
            wait(Qt.styleHints.mouseDoubleClickInterval + 50)
            const remove = findChild(findChild(screen, "timeRange_0"), "removeTimeButton")
            const point = remove.mapToItem(screen, remove.width / 2, remove.height / 2)
            const firstPress = Date.now()
            mouse.press(screen, point.x, point.y)
            mouse.release(screen, point.x, point.y)
            waitForRendering(screen)
            compare(findChild(findChild(screen, "timeRange_0"), "startField").title, "10:00", "the first range went")
            const secondPress = Date.now()
            mouse.press(screen, point.x + 1, point.y)
            if (data.pair) mouse.doubleClick(screen, point.x + 1, point.y)
            mouse.release(screen, point.x + 1, point.y)
            if (secondPress - firstPress >= Qt.styleHints.mouseDoubleClickInterval) {
                screen.visible = false  // out of the next run's way
                return false
            }
            wait(20)
            verify(!findChild(screen, "timeRange_2"), "two ranges are left")
            compare(findChild(findChild(screen, "timeRange_0"), "startField").title, "10:00")
            compare(findChild(findChild(screen, "timeRange_1"), "startField").title, "11:00")
            // A click once the rows have stood still removes again.
            wait(Qt.styleHints.mouseDoubleClickInterval + 50)
            mouse.press(screen, point.x, point.y)
            mouse.release(screen, point.x, point.y)
            verify(!findChild(screen, "timeRange_1"), "one range is left")
            compare(findChild(findChild(screen, "timeRange_0"), "startField").title, "11:00")
            return true
        }

        // By keys alone, each step leaves the keyboard on a control that
        // shows: the editor opens on its name field, Back returns to the
        // template card or the "Edit" that opened it, and a range removed by
        // key hands the keyboard to the next range's remove button, else to
        // "Add another time". A step with `repeat` presses its key until the
        // control is reached.
        function test_the_keyboard_rests_on_a_control_that_shows_data() {
            const split = [{ name: "Split", days: [1], ranges: [[540, 600], [600, 660], [660, 720]], hard: false, isOn: false, lists: [0] }]
            const fourRanges = [{ name: "Split", days: [1], ranges: [[540, 600], [600, 660], [660, 720], [720, 780]],
                                  hard: false, isOn: false, lists: [0] }]
            const removeIn = row => "timeRange_" + row + "/removeTimeButton"
            return [
                { tag: "a template card, then Back", schedules: [], steps: [
                    { key: Qt.Key_Tab, repeat: true, expect: "templateCard_1" },
                    { key: Qt.Key_Space, expect: "scheduleNameField" },
                    { key: Qt.Key_Backtab, expect: "sectionBackButton" },
                    { key: Qt.Key_Space, expect: "templateCard_1" },
                ] },
                { tag: "New schedule, then Back", schedules: [], steps: [
                    { key: Qt.Key_Tab, repeat: true, expect: "emptyNewScheduleButton" },
                    { key: Qt.Key_Space, expect: "scheduleNameField" },
                    { key: Qt.Key_Backtab, expect: "sectionBackButton" },
                    { key: Qt.Key_Space, expect: "emptyNewScheduleButton" },
                ] },
                { tag: "Edit, then Back", schedules: split, steps: [
                    { key: Qt.Key_Tab, repeat: true, expect: "scheduleCard_0/editScheduleButton" },
                    { key: Qt.Key_Space, expect: "scheduleNameField" },
                    { key: Qt.Key_Backtab, expect: "sectionBackButton" },
                    { key: Qt.Key_Space, expect: "scheduleCard_0/editScheduleButton" },
                ] },
                { tag: "Edit on the second card, then Back", schedules: split.concat(fourRanges), steps: [
                    { key: Qt.Key_Tab, repeat: true, expect: "scheduleCard_1/editScheduleButton" },
                    { key: Qt.Key_Space, expect: "scheduleNameField" },
                    { key: Qt.Key_Backtab, expect: "sectionBackButton" },
                    { key: Qt.Key_Space, expect: "scheduleCard_1/editScheduleButton" },
                ] },
                // The saved schedules come back as new cards: the keyboard
                // finds the same "Edit" in them.
                { tag: "Edit on the second card, then a save", schedules: split.concat(fourRanges), steps: [
                    { key: Qt.Key_Tab, repeat: true, expect: "scheduleCard_1/editScheduleButton" },
                    { key: Qt.Key_Space, expect: "scheduleNameField" },
                    { key: Qt.Key_Tab, repeat: true, expect: "saveScheduleButton" },
                    { key: Qt.Key_Space, reply: true, expect: "scheduleCard_1/editScheduleButton" },
                ] },
                { tag: "ranges removed by key", schedules: fourRanges, steps: [
                    { key: Qt.Key_Tab, repeat: true, expect: "scheduleCard_0/editScheduleButton" },
                    { key: Qt.Key_Space, expect: "scheduleNameField" },
                    { key: Qt.Key_Tab, repeat: true, expect: removeIn(0) },
                    // The next range closes up into this row. A remove
                    // takes a press only once it has held the keyboard a
                    // moment (its gate): a person looks before removing.
                    { key: Qt.Key_Space, deliberate: true, expect: removeIn(0), ranges: 3 },
                    // The last range goes: no range comes next.
                    { key: Qt.Key_Tab, repeat: true, expect: removeIn(2) },
                    { key: Qt.Key_Space, deliberate: true, expect: "addTimeButton", ranges: 2 },
                    // The one range left has no remove button.
                    { key: Qt.Key_Backtab, repeat: true, expect: removeIn(0) },
                    { key: Qt.Key_Space, deliberate: true, expect: "addTimeButton", ranges: 1 },
                ] },
            ]
        }
        function test_the_keyboard_rests_on_a_control_that_shows(data) {
            const screen = makeScreen(data.schedules)
            const focused = () => screen.Window.activeFocusItem
            const shows = item => {
                for (let it = item; it; it = it.parent) { if (!it.visible) return false }
                return !!item
            }
            // The control's name, with the named row or card it sits in.
            const place = item => {
                if (!item) return "nothing"
                const names = []
                for (let it = item; it && it !== screen; it = it.parent) {
                    if (it.objectName.indexOf("timeRange_") === 0 || it.objectName.indexOf("scheduleCard_") === 0 || it === item)
                        names.unshift(it.objectName)
                }
                return names.join("/")
            }
            const ranges = () => { let n = 0; while (findChild(screen, "timeRange_" + n)) ++n; return n }
            for (let i = 0; i < data.steps.length; ++i) {
                const step = data.steps[i]
                const modifiers = step.key === Qt.Key_Backtab ? Qt.ShiftModifier : Qt.NoModifier
                if (step.deliberate) waitForGate()
                keyClick(step.key, modifiers)
                for (let n = 0; step.repeat && n < 30 && place(focused()) !== step.expect; ++n) keyClick(step.key, modifiers)
                if (step.reply) {
                    compare(screen.fixture.pendingReplies, 1, "step " + (i + 1) + ": the command is out")
                    screen.fixture.reply(true)
                }
                tryVerify(() => place(focused()) === step.expect, 1000,
                          "step " + (i + 1) + ": the keyboard is on " + step.expect + ", not on " + place(focused()))
                verify(shows(focused()), "step " + (i + 1) + ": " + step.expect + " shows")
                if (step.ranges !== undefined) compare(ranges(), step.ranges, "step " + (i + 1))
            }
        }

        function test_running_hard_range_locks_card_and_editor() {
            const screen = makeScreen([
                { name: "Deep work", days: [1, 2, 3, 4, 5], ranges: [[540, 1020]], hard: true, isOn: true, lists: [0] },
                { name: "Evenings", days: [1], ranges: [[1200, 1260]], hard: false, isOn: false, lists: [0] }
            ])
            const locked = findChild(screen, "scheduleCard_0")
            compare(findChild(locked, "lockedUntil").text, "Locked until 17:00")
            verify(!findChild(locked, "editScheduleButton").visible)
            const lockedSwitch = findChild(locked, "scheduleSwitch")
            verify(!lockedSwitch.enabled)
            mouseClick(lockedSwitch)
            compare(screen.fixture.questionTitle, "")

            const soft = findChild(screen, "scheduleCard_1")
            waitForGate()
            mouseClick(findChild(soft, "scheduleSwitch"))
            compare(screen.fixture.questionTitle, "Turn on “Evenings”?")
            verify(!findChild(soft, "scheduleSwitch").isOn, "the switch shows the saved state until the reply")
            screen.fixture.confirm()
            compare(screen.fixture.sent, ["turn on Evenings"])
            screen.fixture.reply(true)
            waitForRendering(screen)
            verify(findChild(findChild(screen, "scheduleCard_1"), "scheduleSwitch").isOn)
        }

        // Every text shown inside an item, depth first.
        function textsIn(item) {
            let texts = []
            if (item.visible === false) return texts
            if (item.text !== undefined && typeof item.text === "string" && item.text !== "") texts.push(item.text)
            for (let i = 0; i < item.children.length; ++i) texts = texts.concat(textsIn(item.children[i]))
            return texts
        }

        function test_card_and_editor_use_the_shared_parts() {
            const screen = createTemporaryObject(screenComponent, root)
            let section = ""
            screen.view.openSection = s => { section = s }
            screen.fixture.ownLists = ["", "Deep work"]
            screen.fixture.schedules = [{ name: "Evenings", days: [6], ranges: [[1200, 1260]], hard: true, isOn: true, lists: [0, 3] }]
            waitForRendering(screen)
            const card = findChild(screen, "scheduleCard_0")
            const cardTexts = textsIn(card)
            verify(cardTexts.indexOf("Hard lock") >= 0, "the badge says “Hard lock”: " + cardTexts)
            verify(cardTexts.indexOf("Untitled") >= 0, "an unnamed list’s chip says “Untitled”: " + cardTexts)
            verify(cardTexts.indexOf("Untitled list") < 0 && cardTexts.indexOf("Hard") < 0)

            click(card, "editScheduleButton")
            waitForRendering(screen)
            const panel = findChild(screen, "scheduleListChoice")
            const panelTexts = textsIn(panel)
            verify(panelTexts.indexOf("Kestrand") >= 0 && panelTexts.indexOf("Yours") >= 0, "grouped: " + panelTexts)
            verify(panelTexts.indexOf("2 websites") >= 0, "a row counts its websites: " + panelTexts)
            const deepWork = panel.lists[4]
            compare(deepWork.name, "Deep work")
            // A tick changes the tick only: the rows stay under the pointer.
            const row = findChild(screen, "listChoice_" + deepWork.id)
            mouseClick(row)
            verify(panel.chosen.indexOf(deepWork.id) >= 0)
            verify(findChild(screen, "listChoice_" + deepWork.id) === row, "the row was not made again")
            click(screen, "listChoiceEdit_" + deepWork.id)
            compare(screen.fixture.openedList, deepWork.id)
            compare(section, "lists")
        }

        function rightEdge(item, within) { return item.mapToItem(within, item.width, 0).x }
        function leftEdge(item, within) { return item.mapToItem(within, 0, 0).x }

        function test_many_ranges_end_before_edit_and_switch_data() {
            const many = [[360, 420], [480, 540], [600, 660], [720, 780], [840, 900], [960, 1020], [1080, 1140], [1200, 1260]]
            return [
                { tag: "Edit beside the line", hard: false, trailing: "editScheduleButton", ranges: many },
                { tag: "locked-until line beside it", hard: true, trailing: "lockedUntil", ranges: many.concat([[540, 1020]]) },
            ]
        }
        function test_many_ranges_end_before_edit_and_switch(data) {
            const screen = makeScreen([{ name: "Breaks", days: [1, 2, 3, 4, 5], ranges: data.ranges, hard: data.hard, isOn: true, lists: [0] }])
            const card = findChild(screen, "scheduleCard_0")
            const times = findChild(card, "scheduleTimes")
            const beside = findChild(card, data.trailing)
            verify(beside.visible, data.trailing)
            verify(times.elided, "the times end in an ellipsis")
            verify(rightEdge(times, card) <= leftEdge(beside, card),
                   "the times end at " + rightEdge(times, card) + ", before " + data.trailing + " at " + leftEdge(beside, card))
            verify(rightEdge(times, card) <= leftEdge(findChild(card, "scheduleSwitch"), card))
            verify(rightEdge(times, card) <= card.width - 22)
        }

        function test_few_ranges_show_whole() {
            const screen = makeScreen([{ name: "Evenings", days: [1], ranges: [[1200, 1260], [360, 420]], hard: false, isOn: true, lists: [0] }])
            const times = findChild(findChild(screen, "scheduleCard_0"), "scheduleTimes")
            verify(!times.elided)
            compare(times.text, "20:00 \u2013 21:00, 06:00 \u2013 07:00")
        }

        // "Add another time" keeps the keyboard while the ranges it adds
        // push it down, and stays in sight with its ring.
        function test_add_time_stays_in_sight() {
            const screen = makeScreen([{ name: "Split", days: [1], ranges: [[540, 600]], hard: false, isOn: false, lists: [0] }])
            click(findChild(screen, "scheduleCard_0"), "editScheduleButton")
            waitForRendering(screen)
            const add = findChild(screen, "addTimeButton")
            const inSight = item => {
                for (let it = item.parent; it; it = it.parent) {
                    if (!(it instanceof Flickable)) continue
                    const box = item.mapToItem(it, -3, -3, item.width + 6, item.height + 6)
                    if (box.y < 0 || box.y + box.height > it.height + 0.5) return false
                }
                return true
            }
            add.forceActiveFocus(Qt.TabFocusReason)
            for (let i = 1; i <= 10; ++i) {
                keyClick(Qt.Key_Space)
                verify(add.activeFocus, "the keyboard stays on the button")
                tryVerify(() => inSight(add), 1000, "in sight after " + i + " ranges added")
            }
            verify(findChild(screen, "timeRange_8"), "the ranges reach below the first view")
        }

        function test_delete_from_the_editor() {
            const screen = makeScreen([{ name: "Evenings", days: [1], ranges: [[1200, 1260]], hard: false, isOn: true, lists: [0] }])
            click(findChild(screen, "scheduleCard_0"), "editScheduleButton")
            waitForGate()
            click(screen, "deleteScheduleButton")
            compare(screen.fixture.questionTitle, "Delete “Evenings”?")
            screen.fixture.confirm()
            compare(screen.fixture.sent, ["delete Evenings"])
            screen.fixture.reply(true)
            waitForRendering(screen)
            verify(findChild(screen, "templateCard_0").visible, "back on the empty state")
        }
    }
}
