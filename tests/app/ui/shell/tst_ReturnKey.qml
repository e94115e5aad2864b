import QtQuick
import QtTest
import Kestrand.Kit as K
import Kestrand.Fixtures
import Kestrand.Shell
import Kestrand.Schedules
import Kestrand.Tray
import "../../../ui/support/Fixtures.js" as F

// Return, and Enter on the keypad, press the focused button on every
// screen, as Space does, exactly once; a held Return or Space presses once, whatever
// its repeats.
Item {
    id: root
    width: 1000
    height: 640

    ContentView { id: view; anchors.fill: parent }
    Component {
        id: trayComponent
        MenuBarPanel { runsClock: false }
    }
    // The Schedules screen over its own fixture, laid over the window.
    Component {
        id: schedulesComponent
        Item {
            ScheduleFixture {
                zone: "Europe/Berlin"
                now: "2026-12-14T10:00:00"
            }
            SchedulesView { anchors.fill: parent }
        }
    }
    KeyEvents { id: keys }
    SignalSpy { id: clickSpy; signalName: "clicked" }

    TestCase {
        name: "ReturnKey"
        when: windowShown

        // A committing control takes presses once it has shown a moment.
        function waitForGate() { wait(keys.gateDelay() + 50) }

        readonly property string blockID: "A1B2C3D4-0000-4000-8000-000000000001"

        function init() {
            K.AppState.reset()
            ShellCommands.dismissNotice()
            K.AppState.lists = F.lists()
            K.AppState.hasPlan = true
            // A screen made anew, whatever the last row left open on it.
            view.selection = "settings"
            view.selection = "blocks"
            tryCompare(findChild(view, "confirmationLayer"), "visible", false)
            mouseMove(root, 600, 600)
        }

        function focused() { return root.Window.activeFocusItem }
        function shown(name, within) {
            let item = null
            tryVerify(() => {
                item = findChild(within || view, name)
                return item && item.visible && item.width > 0
            }, 2000, name + " shows")
            waitForRendering(view)
            return item
        }
        function commandsNamed(name) { return K.AppState.commands.filter(c => c.name === name) }
        function listOf(id) { return K.AppState.lists.find(l => l.id === id) }

        function onScheduleEditor(seen) {
            mouseClick(shown("templateCard_0", seen.screen))
            return shown("saveScheduleButton", seen.screen)
        }
        function onDeepWork() {
            view.selection = "lists"
            tryVerify(() => findChild(view, "detail").item && findChild(view, "detail").item.select)
            findChild(view, "detail").item.select(F.deepWork)
            // The action shows, and takes the keyboard, once its row has it.
            shown("siteRow_youtube.com").forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Tab)
            return shown("siteRow_youtube.com_action")
        }
        // The entry removed, and no other: one command, two sites left.
        function removedYouTubeOnly() {
            compare(commandsNamed("setList").length, 1, "one command")
            compare(listOf(F.deepWork).sites, ["news.ycombinator.com", "twitch.tv"])
        }

        function test_return_presses_the_focused_button_data() {
            return [
                { tag: "a sidebar link", key: "return",
                  button: () => shown("sidebarLink_lists"),
                  done: () => compare(view.selection, "lists") },
                { tag: "the command menu's button", key: "return",
                  button: () => shown("commandMenuButton"),
                  done: () => tryVerify(() => findChild(view, "commandMenu").opened) },
                { tag: "a command-menu item, keypad Enter", key: "enter",
                  button: () => {
                      mouseClick(shown("commandMenuButton"))
                      tryVerify(() => findChild(view, "commandMenu").opened)
                      return shown("command_copyDiagnostics", findChild(view, "commandMenu").contentItem)
                  },
                  done: (button, seen) => {
                      compare(K.Support.diagnosticsCopies, seen.copies + 1)
                      tryVerify(() => !findChild(view, "commandMenu").visible)
                  } },
                { tag: "a filled button: New block", key: "return",
                  button: () => shown("emptyNewBlockButton"),
                  done: () => shown("startBlockingButton") },
                { tag: "an outline button: End early…", key: "return",
                  button: () => {
                      K.AppState.blocks = [F.block(blockID, "Morning focus", "soft", 30, F.timed(1, "hours"), [F.deepWork], new Date())]
                      return shown("endEarlyButton")
                  },
                  done: () => {
                      tryCompare(findChild(view, "confirmationLayer"), "opacity", 1)
                      compare(findChild(view, "confirmTitle").text, "End “Morning focus”?")
                      compare(K.AppState.commands.length, 0, "only asked")
                  } },
                { tag: "a hover button: a schedule template", key: "return", screen: schedulesComponent,
                  button: seen => shown("templateCard_0", seen.screen),
                  done: (button, seen) => shown("saveScheduleButton", seen.screen) },
                { tag: "a choice button: the editor's lock, keypad Enter", key: "enter", screen: schedulesComponent,
                  button: seen => {
                      onScheduleEditor(seen)
                      const other = findChild(seen.screen, "lockMode_hard").isChosen ? "lockMode_soft" : "lockMode_hard"
                      return shown(other, seen.screen)
                  },
                  done: button => verify(button.isChosen, "the pressed lock is chosen") },
                { tag: "the section header's Back", key: "return", screen: schedulesComponent,
                  button: seen => { onScheduleEditor(seen); return shown("sectionBackButton", seen.screen) },
                  done: (button, seen) => shown("templateCard_0", seen.screen) },
                { tag: "the status strip's button", key: "return",
                  button: () => {
                      K.AppState.commandFailure = "The service did not answer."
                      return shown("commandFailurePrimaryButton")
                  },
                  done: () => compare(K.AppState.commandFailure, "") },
                { tag: "the tray panel's Open Kestrand, keypad Enter", key: "enter", screen: trayComponent,
                  button: seen => shown("panelOpenButton", seen.screen),
                  done: (button, seen) => compare(seen.opened, 1) },
                { tag: "a list entry's Remove", key: "return",
                  button: () => onDeepWork(),
                  done: () => removedYouTubeOnly() },
                { tag: "a held Return on a list entry's Remove", key: "held",
                  button: () => onDeepWork(),
                  done: () => removedYouTubeOnly() },
                { tag: "a held Return on the tray panel's Quit", key: "held", screen: trayComponent,
                  button: seen => shown("panelQuitButton", seen.screen),
                  done: (button, seen) => compare(seen.quits, 1) },
                { tag: "a held Space on a list entry's Remove", key: "held", heldKey: Qt.Key_Space,
                  button: () => onDeepWork(),
                  done: () => removedYouTubeOnly() },
                { tag: "a held Space on the tray panel's Quit", key: "held", heldKey: Qt.Key_Space, screen: trayComponent,
                  button: seen => shown("panelQuitButton", seen.screen),
                  done: (button, seen) => compare(seen.quits, 1) },
            ]
        }
        function test_return_presses_the_focused_button(data) {
            // What the row's button does, counted.
            const seen = { screen: null, opened: 0, quits: 0, copies: K.Support.diagnosticsCopies }
            if (data.screen) {
                seen.screen = createTemporaryObject(data.screen, root, { width: root.width, height: root.height })
                if (data.screen === trayComponent) {
                    seen.screen.openApp = function () { ++seen.opened }
                    seen.screen.quit = function () { ++seen.quits }
                }
            }
            const button = data.button(seen)
            button.forceActiveFocus(Qt.TabFocusReason)
            compare(focused(), button, "the button has the keyboard")
            clickSpy.clear()
            clickSpy.target = button
            // The committing ones ("End early…", Remove) take keys once
            // they have shown a moment.
            waitForGate()
            if (data.key === "return") {
                keyClick(Qt.Key_Return)
            } else if (data.key === "enter") {
                keyClick(Qt.Key_Enter, Qt.KeypadModifier)
            } else {
                // The system's first press, then its repeats, then the release.
                const held = data.heldKey || Qt.Key_Return
                keys.press(button, held, false)
                verify(button.pressed, "the button looks pressed while the key is down")
                for (let i = 0; i < 4; ++i) {
                    wait(30)  // the system's repeat rate
                    keys.release(button, held, true)
                    keys.press(button, held, true)
                }
                keys.release(button, held, false)
            }
            compare(clickSpy.count, 1, "pressed once")
            data.done(button, seen)
            wait(50)
            compare(clickSpy.count, 1, "and no more")
        }
    }
}
