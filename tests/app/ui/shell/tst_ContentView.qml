import QtQuick
import QtTest
import Kestrand.Fixtures
import Kestrand.Kit as K
import Kestrand.Shell

// The root view against the fake core: status strip, dialog layers and
// their order, section switching and the launch task.
Item {
    id: root
    width: 1000
    height: 640

    ContentView { id: view; anchors.fill: parent }
    KeyEvents { id: keys }

    TestCase {
        name: "ContentView"
        when: windowShown

        function init() {
            K.AppState.reset()
            view.selection = "blocks"
            for (const name of ["setupLayer", "confirmationLayer", "addToListLayer"]) {
                tryCompare(findChild(view, name), "visible", false)
            }
            mouseClick(root, 500, 300)
        }

        // "Check for Updates…" where the package manager updates Kestrand
        // says so in the window, over every other dialog, until dismissed.
        function test_checkForUpdatesTellsWhoUpdates_data() {
            return [{ tag: "button", how: "button" }, { tag: "escape", how: "escape" },
                    { tag: "return", how: "return" }]
        }
        function test_checkForUpdatesTellsWhoUpdates(data) {
            const layer = findChild(view, "noticeLayer")
            K.AppState.isShowingSetup = true
            K.Updater.checkNote = "Your system\u2019s package manager updates Kestrand."
            ShellCommands.checkForUpdates()
            tryCompare(layer, "visible", true)
            compare(K.Updater.checkNote, "")
            tryVerify(() => findChild(view, "noticeMessage") !== null)
            compare(findChild(view, "noticeMessage").text, "Your system\u2019s package manager updates Kestrand.")
            compare(findChild(view, "noticeTitle").text, "Check for Updates")
            tryVerify(() => layer.dialog && layer.dialog.activeFocus)
            if (data.how === "button") {
                mouseClick(findChild(view, "noticeOkButton"))
            } else {
                keyClick(data.how === "escape" ? Qt.Key_Escape : Qt.Key_Return)
            }
            compare(ShellCommands.notice, "")
            tryCompare(layer, "visible", false)
            verify(K.AppState.isShowingSetup, "the setup dialog stays")
            K.AppState.isShowingSetup = false
        }

        function test_aCheckWithNothingToSayShowsNothing() {
            ShellCommands.checkForUpdates()
            compare(ShellCommands.notice, "")
            verify(!findChild(view, "noticeLayer").visible)
        }

        function test_launchTaskStartsTheServicesInOrder() {
            compare(K.AppState.startOrder(), "sync DaemonClient FilterInstaller BlockPage ScheduleNotifier LoginItem ticker")
        }

        function test_okClearsTheCommandFailure() {
            const strip = findChild(view, "commandFailureStrip")
            verify(!strip.visible)
            K.AppState.commandFailure = "The background service does not answer, so Kestrand cannot make this change."
            verify(strip.visible)
            compare(findChild(view, "commandFailureMessage").text, K.AppState.commandFailure)
            // The strip lays out its buttons on the next frame.
            waitForItemPolished(findChild(view, "statusStrip"))
            mouseClick(findChild(view, "commandFailurePrimaryButton"))
            compare(K.AppState.commandFailure, "")
            verify(!strip.visible)
        }

        function test_noStripOnSettings() {
            K.AppState.commandFailure = "This block runs already."
            const strip = findChild(view, "statusStrip")
            verify(strip.visible)
            const detail = findChild(view, "detail")
            const fullHeight = view.height
            tryVerify(() => detail.height < fullHeight)
            view.selection = "settings"
            verify(!strip.visible)
            tryCompare(detail, "height", fullHeight)
            view.selection = "schedules"
            verify(strip.visible)
        }

        function test_dialogOrder() {
            K.AppState.listTakingEntries = "social"
            tryCompare(findChild(view, "addToListLayer"), "opacity", 1)
            K.AppState.ask("Delete “Workday”?", "The schedule is removed.", "Delete schedule", "Keep schedule")
            K.AppState.isShowingSetup = true
            const setup = findChild(view, "setupLayer")
            const confirmation = findChild(view, "confirmationLayer")
            const addToList = findChild(view, "addToListLayer")
            verify(addToList.z <= confirmation.z && confirmation.z <= setup.z)
            // Later siblings lie above earlier ones.
            const order = view.children
            verify(Array.prototype.indexOf.call(order, addToList) < Array.prototype.indexOf.call(order, confirmation))
            verify(Array.prototype.indexOf.call(order, confirmation) < Array.prototype.indexOf.call(order, setup))
            tryCompare(setup, "opacity", 1)
            // Escape goes to the topmost dialog: setup closes, the others stay.
            keyClick(Qt.Key_Escape)
            compare(K.AppState.isShowingSetup, false)
            verify(K.AppState.confirmation !== null)
            compare(K.AppState.listTakingEntries, "social")
            tryCompare(setup, "visible", false)
            // Then the confirmation; then the add-to-list dialog.
            keyClick(Qt.Key_Escape)
            compare(K.AppState.confirmation, undefined)
            compare(K.AppState.confirmedCount, 0)
            compare(K.AppState.listTakingEntries, "social")
            tryCompare(confirmation, "visible", false)
            keyClick(Qt.Key_Escape)
            compare(K.AppState.listTakingEntries, "")
        }

        function test_confirmationWaysOut_data() {
            return [
                // Once the question has shown a moment (its gate).
                { tag: "Return", act: () => { wait(keys.gateDelay() + 50); keyClick(Qt.Key_Return) }, confirmed: 1 },
                { tag: "Escape", act: () => keyClick(Qt.Key_Escape), confirmed: 0 },
                // A click once the question has shown for longer than a
                // double click (the backdrop drops presses before that).
                { tag: "backdrop", act: () => { wait(Qt.styleHints.mouseDoubleClickInterval + 50); mouseClick(root, 20, 20) }, confirmed: 0 },
            ]
        }
        function test_confirmationWaysOut(data) {
            K.AppState.ask("End “Deep work” now?", "The block ends now.", "End block", "Keep blocking")
            const layer = findChild(view, "confirmationLayer")
            tryCompare(layer, "opacity", 1)
            compare(findChild(layer, "confirmTitle").text, "End “Deep work” now?")
            data.act()
            compare(K.AppState.confirmedCount, data.confirmed)
            compare(K.AppState.confirmation, undefined)
            // The dialog fades out and is gone, not just transparent.
            tryCompare(layer, "visible", false)
            tryVerify(() => layer.dialog === null)
        }

        function test_addToListForMissingListShowsNothing() {
            K.AppState.listTakingEntries = "no-such-list"
            const layer = findChild(view, "addToListLayer")
            verify(!layer.shown)
            verify(!layer.visible)
        }

        function test_switchingSectionsDropsTheScreensState() {
            const first = view.currentScreen
            verify(first)
            first.objectName = "touched"
            mouseClick(findChild(view, "sidebarLink_lists"))
            compare(view.selection, "lists")
            mouseClick(findChild(view, "sidebarLink_blocks"))
            compare(view.selection, "blocks")
            verify(view.currentScreen !== first)
            verify(view.currentScreen.objectName !== "touched")
        }

        function test_footer_data() {
            return [
                { tag: "checking", text: "Checking protection…", dot: "textTertiary", color: "textStatus" },
                { tag: "working", text: "Blocking works", dot: "success", color: "textStatus" },
                { tag: "notWorking", text: "Blocking isn’t working", dot: "accent", color: "accent" },
                { tag: "planLost", text: "Kestrand lost its saved plan", dot: "accent", color: "accent" },
                { tag: "filterBehind", text: "The filter is behind your plan", dot: "accent", color: "accent" },
                { tag: "filterUnreachable", text: "Kestrand can’t reach the filter", dot: "accent", color: "accent" },
            ]
        }
        function test_footer(data) {
            K.AppState.protectionLevel = data.tag
            const text = findChild(view, "protectionFooterText")
            compare(text.text, data.text)
            verify(Qt.colorEqual(text.color, K.Palette[data.color]))
            compare(text.lineCount, 1)
            mouseClick(findChild(view, "protectionFooter"))
            compare(view.selection, "settings")
            mouseClick(findChild(view, "protectionFooter"))
            compare(view.selection, "settings")
        }

        function test_selectedLinkKeepsItsTintWhenHovered() {
            const link = findChild(view, "sidebarLink_blocks")
            mouseMove(link, 10, 10)
            verify(Qt.colorEqual(link.background.color, K.Palette.accentTint))
            const other = findChild(view, "sidebarLink_lists")
            mouseMove(other, 10, 10)
            verify(Qt.colorEqual(other.background.color, K.Palette.alpha(K.Palette.accentTint, 0.45)))
        }
    }
}
