import QtQuick
import QtTest
import Kestrand.Kit as K
import Kestrand.Fixtures

// The commit gate with real key and mouse events: a committing control
// takes no press, by key or pointer, that began before it had shown for
// the gate's moment; a burst of clicks on it counts once; the second tap or
// click on what opened a question never answers it; and no shortcut acts
// on a key's repeat or on a press the gate refused.
Item {
    id: root
    width: 800
    height: 500

    MouseEvents { id: mouse }
    KeyEvents { id: keys }

    // A committing button behind its gate.
    Component {
        id: gatedComponent
        Item {
            id: gated
            anchors.fill: parent
            property int clicks: 0
            property alias button: button
            K.FilledButton {
                id: button
                x: 40
                y: 40
                text: "Delete"
                onClicked: ++gated.clicks
                K.CommitGate { objectName: "buttonGate" }
            }
        }
    }
    // A gated button beside another, a gated button in a label holder (as
    // a time range's remove is), and a gated button a surface can cover.
    Component {
        id: handedComponent
        Item {
            id: handed
            anchors.fill: parent
            property int clicks: 0
            property int removes: 0
            property alias other: other
            property alias button: button
            property alias remove: remove
            property alias gate: gate
            K.OutlineButton { id: other; x: 40; y: 200; text: "Other" }
            K.FilledButton {
                id: button
                x: 40
                y: 40
                text: "Delete"
                onClicked: ++handed.clicks
                K.CommitGate { id: gate }
            }
            K.HoverButton {
                id: remove
                x: 300
                y: 40
                width: 26
                height: 26
                onClicked: ++handed.removes
                K.CommitGate {}
            }
        }
    }
    // A gated button between two others in the Tab chain.
    Component {
        id: tabComponent
        Item {
            id: chain
            anchors.fill: parent
            property int clicks: 0
            property alias before: before
            property alias button: button
            property alias after: after
            K.OutlineButton { id: before; x: 40; y: 200; text: "Before" }
            K.FilledButton {
                id: button
                x: 200
                y: 200
                text: "Delete"
                onClicked: ++chain.clicks
                K.CommitGate {}
            }
            K.OutlineButton { id: after; x: 360; y: 200; text: "After" }
        }
    }
    // A field inside a gated surface whose Return is a window shortcut, as
    // the new-block form's is.
    Component {
        id: shortcutComponent
        Item {
            id: form
            anchors.fill: parent
            property int shortcuts: 0
            property alias field: field
            Item {
                x: 40
                y: 120
                width: 200
                height: 30
                TextInput { id: field; anchors.fill: parent; text: "xy" }
                K.CommitGate { control: parent }
            }
            Shortcut {
                sequences: ["Return"]
                onActivated: ++form.shortcuts
            }
        }
    }

    // A button that asks a question, as the screens' "Delete…" does.
    Component {
        id: askingComponent
        Item {
            id: asking
            anchors.fill: parent
            property int confirms: 0
            property int cancels: 0
            property alias opener: opener
            property alias question: question
            K.OutlineButton {
                id: opener
                x: 300
                y: 200
                text: "Delete…"
                onClicked: question.active = true
            }
            Loader {
                id: question
                anchors.fill: parent
                active: false
                sourceComponent: K.ConfirmDialog {
                    title: "Delete “Reading”?"
                    message: "The list goes."
                    confirmTitle: "Delete list"
                    cancelTitle: "Keep list"
                    onConfirm: { ++asking.confirms; question.active = false }
                    onCancel: { ++asking.cancels; question.active = false }
                }
            }
        }
    }

    TestCase {
        name: "CommitGate"
        when: windowShown

        function waitForGate() { wait(keys.gateDelay() + 50) }
        function make(component) {
            const made = createTemporaryObject(component, root)
            verify(made)
            waitForRendering(made)
            return made
        }
        function centre(item) { return item.mapToItem(root, item.width / 2, item.height / 2) }

        // Presses by key and by pointer, as soon as the button shows and
        // once its gate has opened.
        function test_a_control_that_just_showed_takes_no_press_data() {
            return [
                { tag: "a click", act: g => mouseClick(g.button) },
                { tag: "Space", act: g => { g.button.forceActiveFocus(); keyClick(Qt.Key_Space) } },
                { tag: "Return", act: g => { g.button.forceActiveFocus(); keyClick(Qt.Key_Return) } },
                { tag: "keypad Enter", act: g => { g.button.forceActiveFocus(); keyClick(Qt.Key_Enter, Qt.KeypadModifier) } },
            ]
        }
        function test_a_control_that_just_showed_takes_no_press(data) {
            const g = make(gatedComponent)
            data.act(g)
            compare(g.clicks, 0, "nothing as it shows")
            waitForGate()
            data.act(g)
            compare(g.clicks, 1, "one press once it has shown a moment")
            // Shown again (hidden, then back): inert again for a moment.
            g.button.visible = false
            g.button.visible = true
            data.act(g)
            compare(g.clicks, 1, "nothing as it shows again")
        }

        // A control the app has just handed the keyboard to (as a surface
        // closes or a row goes, or given again where it stands for something
        // new), or that a closed surface has just uncovered, is new to its
        // gate; so is a button whose gate lies in its label holder, for its keys.
        function test_a_control_handed_the_keyboard_or_uncovered_takes_no_press_data() {
            return [
                { tag: "focus moved onto it", act: g => { g.other.forceActiveFocus(); g.button.forceActiveFocus(Qt.OtherFocusReason) } },
                { tag: "a popup gave it back", act: g => { g.other.forceActiveFocus(); g.button.forceActiveFocus(Qt.PopupFocusReason) } },
                { tag: "given again", act: g => { g.button.forceActiveFocus(); waitForGate(); K.KeyboardFocus.give(g.button) } },
                { tag: "uncovered", act: g => {
                    g.button.forceActiveFocus(); waitForGate(); g.gate.reachable = false
                    keyClick(Qt.Key_Return); compare(g.clicks, 0, "covered"); g.gate.reachable = true
                    verify(!g.gate.isOpen) } },
                { tag: "in a label holder", act: g => { g.other.forceActiveFocus(); waitForGate(); g.remove.visible = false
                    g.remove.visible = true; g.remove.forceActiveFocus() }, target: "removes" },
            ]
        }
        function test_a_control_handed_the_keyboard_or_uncovered_takes_no_press(data) {
            const g = make(handedComponent)
            waitForGate()
            const count = data.target || "clicks"
            data.act(g)
            keyClick(Qt.Key_Return)
            compare(g[count], 0, "nothing as the keyboard comes")
            waitForGate()
            keyClick(Qt.Key_Return)
            compare(g[count], 1, "one press once it has held the keyboard a moment")
        }

        // A move of the keyboard the user made hands nothing new: a Tab onto
        // the control and a key right after it, or a click whose own press
        // takes the keyboard to the control, act at once.
        function test_a_move_the_user_made_keeps_the_control_ready_data() {
            return [
                { tag: "Tab then Return", act: g => { keyClick(Qt.Key_Tab); keyClick(Qt.Key_Return) } },
                { tag: "Tab then Space", act: g => { keyClick(Qt.Key_Tab); keyClick(Qt.Key_Space) } },
                { tag: "Shift+Tab then Return", act: g => { keyClick(Qt.Key_Backtab, Qt.ShiftModifier); keyClick(Qt.Key_Return) } },
                { tag: "a click from elsewhere", act: g => mouseClick(g.button) },
            ]
        }
        function test_a_move_the_user_made_keeps_the_control_ready(data) {
            const g = make(tabComponent)
            g.before.forceActiveFocus()
            waitForGate()
            if (data.tag.startsWith("Shift")) g.after.forceActiveFocus()
            waitForGate()
            data.act(g)
            verify(g.button.activeFocus, "the keyboard is on the control")
            compare(g.clicks, 1)
        }

        // A control that moved in the window (its view scrolled, a row
        // closed up) has something else under the pointer: a click at once
        // is refused. The keyboard it holds still means it: a key acts.
        function test_a_move_counts_for_the_pointer_only() {
            const g = make(gatedComponent)
            g.button.forceActiveFocus()
            waitForGate()
            g.button.x += 30
            mouseClick(g.button)
            compare(g.clicks, 0, "no click as it moves under the pointer")
            keyClick(Qt.Key_Return)
            compare(g.clicks, 1, "the key it holds acts")
            waitForGate()
            mouseClick(g.button)
            compare(g.clicks, 2, "a click once it has stood still a moment")
        }

        // A key pressed while the gate was closed and released after it
        // opened clicks nothing: the release belongs to the refused press.
        function test_the_release_of_a_refused_press_clicks_nothing() {
            const g = make(gatedComponent)
            g.button.forceActiveFocus()
            keys.press(g.button, Qt.Key_Space, false)
            waitForGate()
            keys.release(g.button, Qt.Key_Space, false)
            compare(g.clicks, 0)
            verify(!g.button.pressed)
            keyClick(Qt.Key_Space)
            compare(g.clicks, 1, "the next press acts")
        }

        // A burst of clicks on one control counts once: each click within
        // the double-click interval of the one before (not only of the
        // first) is no click of its own.
        function test_a_burst_of_clicks_counts_once_data() {
            return [
                { tag: "double click", gaps: [0], pair: true, clicks: 1 },
                { tag: "triple click 250 ms apart", gaps: [250, 250], clicks: 1 },
                { tag: "four clicks 200 ms apart", gaps: [200, 200, 200], clicks: 1 },
                { tag: "two clicks past the interval", gaps: [-1], clicks: 2 },
            ]
        }
        function test_a_burst_of_clicks_counts_once(data) {
            for (let attempt = 1; !burst(data); ++attempt) {
                if (attempt === 3) skip("three runs took longer than a double click between the clicks")
            }
        }
        function burst(data) {
            const g = make(gatedComponent)
            waitForGate()
            const at = centre(g.button)
            const interval = Qt.styleHints.mouseDoubleClickInterval
            mouse.press(root, at.x, at.y)
            mouse.release(root, at.x, at.y)
            let last = Date.now()
            for (const gap of data.gaps) {
                wait(gap < 0 ? interval + 100 : gap)
                if (gap >= 0 && Date.now() - last >= interval) {
                    g.visible = false
                    return false
                }
                last = Date.now()
                mouse.press(root, at.x, at.y)
                if (data.pair) mouse.doubleClick(root, at.x, at.y)
                mouse.release(root, at.x, at.y)
            }
            compare(g.clicks, data.clicks)
            return true
        }

        // Quick taps of a key on "Delete…": the first asks; the later ones,
        // each within the double-click interval of the one before, are one
        // burst with it and answer nothing, also once the question has shown
        // long enough. After a pause longer than the interval the key answers.
        function test_quick_taps_never_answer_the_question_data() {
            return [
                { tag: "two Return 40 ms apart", key: Qt.Key_Return, gaps: [40] },
                { tag: "two Return 60 ms apart", key: Qt.Key_Return, gaps: [60] },
                { tag: "two Return 100 ms apart", key: Qt.Key_Return, gaps: [100] },
                { tag: "two Return 150 ms apart", key: Qt.Key_Return, gaps: [150] },
                { tag: "two keypad Enter 40 ms apart", key: Qt.Key_Enter, mods: Qt.KeypadModifier, gaps: [40] },
                { tag: "two Space 60 ms apart", key: Qt.Key_Space, gaps: [60] },
                { tag: "three Return 250 ms apart", key: Qt.Key_Return, gaps: [250, 250] },
                { tag: "four Return 250 ms apart", key: Qt.Key_Return, gaps: [250, 250, 250] },
                { tag: "three Return 300 ms apart", key: Qt.Key_Return, gaps: [300, 300] },
                { tag: "four Return 300 ms apart", key: Qt.Key_Return, gaps: [300, 300, 300] },
                { tag: "three keypad Enter 300 ms apart", key: Qt.Key_Enter, mods: Qt.KeypadModifier, gaps: [300, 300] },
                { tag: "three Space 300 ms apart", key: Qt.Key_Space, gaps: [300, 300] },
                // Alternating the keys is still one burst.
                { tag: "Return, Space, Return 250 ms apart", key: Qt.Key_Return, gaps: [250, 250],
                  later: [{ key: Qt.Key_Space }, { key: Qt.Key_Return }] },
                { tag: "Return, Space, keypad Enter 300 ms apart", key: Qt.Key_Return, gaps: [300, 300],
                  later: [{ key: Qt.Key_Space }, { key: Qt.Key_Enter, mods: Qt.KeypadModifier }] },
                { tag: "Return, keypad Enter, Return 300 ms apart", key: Qt.Key_Return, gaps: [300, 300],
                  later: [{ key: Qt.Key_Enter, mods: Qt.KeypadModifier }, { key: Qt.Key_Return }] },
            ]
        }
        function test_quick_taps_never_answer_the_question(data) {
            for (let attempt = 1; !taps(data); ++attempt) {
                if (attempt === 3) skip("three runs took longer than a double click between the taps")
            }
        }
        function taps(data) {
            const asking = make(askingComponent)
            asking.opener.forceActiveFocus(Qt.TabFocusReason)
            waitForGate()
            const interval = Qt.styleHints.mouseDoubleClickInterval
            keyClick(data.key, data.mods || Qt.NoModifier)
            verify(asking.question.active, "the first tap asks")
            let last = Date.now()
            for (let i = 0; i < data.gaps.length; ++i) {
                wait(data.gaps[i])
                if (Date.now() - last >= interval) {
                    asking.visible = false
                    return false
                }
                last = Date.now()
                const tap = data.later ? data.later[i] : data
                keyClick(tap.key, tap.mods || Qt.NoModifier)
            }
            compare(asking.confirms, 0, "the later taps answer nothing")
            compare(asking.cancels, 0)
            verify(asking.question.active, "the question is still open")
            // A pause longer than the interval (and the gate's delay). The
            // question's card answers Return and keypad Enter, not Space.
            wait(Math.max(interval, keys.gateDelay()) + 100)
            if (data.key === Qt.Key_Space)
                keyClick(Qt.Key_Return)
            else
                keyClick(data.key, data.mods || Qt.NoModifier)
            compare(asking.confirms, 1, "a tap after a pause answers it")
            return true
        }

        // A double or triple click on "Delete…" whose question opens with
        // "Delete list" under the pointer: the later clicks answer nothing.
        function test_clicks_on_what_opened_the_question_never_answer_it_data() {
            return [
                { tag: "double click", halves: ["pair"] },
                { tag: "triple click", halves: ["pair", "single"] },
            ]
        }
        function test_clicks_on_what_opened_the_question_never_answer_it(data) {
            const asking = make(askingComponent)
            waitForGate()
            const at = centre(asking.opener)
            mouse.press(root, at.x, at.y)
            mouse.release(root, at.x, at.y)
            verify(asking.question.active, "the first click asks")
            waitForRendering(asking)
            // The answer the later clicks land on.
            const confirm = findChild(asking.question.item, "confirmButton")
            const under = centre(confirm)
            for (const half of data.halves) {
                mouse.press(root, under.x, under.y)
                if (half === "pair") mouse.doubleClick(root, under.x, under.y)
                mouse.release(root, under.x, under.y)
            }
            compare(asking.confirms, 0)
            compare(asking.cancels, 0)
            verify(asking.question.active)
            waitForGate()
            mouseClick(confirm)
            compare(asking.confirms, 1, "a later click answers it")
        }

        // Shortcuts are matched before any control sees the key: a repeat
        // never reaches one, nor a press into a surface whose gate is closed.
        function test_shortcuts_take_no_repeat_and_no_refused_press() {
            const g = make(shortcutComponent)
            g.field.forceActiveFocus()
            keys.viaShortcuts(g.field, Qt.Key_Return, true, false)
            keys.viaShortcuts(g.field, Qt.Key_Return, false, false)
            compare(g.shortcuts, 0, "the surface had only just shown")
            waitForGate()
            // A held Return: its first press acts, its repeats do not.
            keys.viaShortcuts(g.field, Qt.Key_Return, true, false)
            for (let i = 0; i < 4; ++i) {
                wait(30)
                keys.viaShortcuts(g.field, Qt.Key_Return, true, true)
            }
            keys.viaShortcuts(g.field, Qt.Key_Return, false, false)
            compare(g.shortcuts, 1)
            // A repeat with no press before it (a key held from elsewhere).
            keys.viaShortcuts(g.field, Qt.Key_Return, true, true)
            keys.viaShortcuts(g.field, Qt.Key_Return, false, false)
            compare(g.shortcuts, 1)
            // Typing is never held up.
            keys.viaShortcuts(g.field, Qt.Key_4, true, false)
            keys.viaShortcuts(g.field, Qt.Key_4, false, false)
            verify(g.field.text.indexOf("4") >= 0, "typed: " + g.field.text)
        }
    }
}
