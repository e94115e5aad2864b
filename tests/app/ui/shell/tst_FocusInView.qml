import QtQuick
import QtTest
import Kestrand.Kit as K
import Kestrand.Fixtures
import Kestrand.Shell
import Kestrand.Schedules
import Kestrand.Settings
import "../../../ui/support/Fixtures.js" as F

// At the smallest window, every control that Tab or Shift+Tab reaches on
// the scrolling screens and dialogs lies inside the visible area of each
// scroll view it sits in, so its focus ring shows.
Item {
    id: root
    width: 1000
    height: 640

    ContentView { id: view; anchors.fill: parent }
    // The screens over their own fixtures take the place of the window's
    // detail column.
    Component {
        id: schedulesComponent
        Item {
            ScheduleFixture { zone: "Europe/Berlin"; now: "2026-12-14T10:00:00" }
            SchedulesView { anchors.fill: parent }
        }
    }
    Component {
        id: settingsComponent
        Item {
            SettingsFixture { now: "2026-12-14T10:00:00" }
            SettingsView { anchors.fill: parent }
        }
    }

    TestCase {
        name: "FocusInView"
        when: windowShown

        function init() {
            K.AppState.reset()
            K.AppState.lists = F.lists()
            K.AppState.hasPlan = true
            view.visible = true
            view.selection = "settings"
            view.selection = "blocks"
            mouseMove(root, 990, 630)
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
        // A screen over its fixture, where the window's detail column is.
        function overDetail(component) {
            const detail = findChild(view, "detail")
            const place = detail.mapToItem(root, 0, 0)
            const screen = createTemporaryObject(component, root,
                                                 { x: place.x, y: place.y, width: detail.width, height: detail.height })
            // Only the screen takes the keyboard.
            view.visible = false
            waitForRendering(screen)
            return screen
        }

        // Where the item falls outside a scroll view it sits in, or "".
        function hiddenBy(item) {
            for (let it = item.parent; it; it = it.parent) {
                if (!(it instanceof Flickable)) continue
                const r = item.mapToItem(it, 0, 0, item.width, item.height)
                if (r.y < 0 || r.y + r.height > it.height + 0.5 || r.x < 0 || r.x + r.width > it.width + 0.5) {
                    return "at y " + Math.round(r.y) + ".." + Math.round(r.y + r.height) + " in a view of height "
                           + Math.round(it.height) + " scrolled to " + Math.round(it.contentY) + " of "
                           + Math.round(it.contentHeight)
                }
            }
            return ""
        }

        function test_every_control_tab_reaches_shows_data() {
            const screens = [
                { tag: "the new-block form", open: () => {
                      mouseClick(shown("emptyNewBlockButton"))
                      return shown("startBlockingButton")
                  }, expect: ["durationField", "lockMode_hard", "scheduleLink"] },
                { tag: "the schedule editor", open: () => {
                      const screen = overDetail(schedulesComponent)
                      mouseClick(shown("templateCard_0", screen))
                      return shown("saveScheduleButton", screen)
                  }, expect: ["lockMode_hard"] },
                { tag: "Settings", open: () => {
                      const screen = overDetail(settingsComponent)
                      shown("sectionTitle", screen)
                      return screen
                  }, expect: ["automaticChecksSwitch"] },
            ]
            const rows = []
            for (const screen of screens) {
                rows.push(Object.assign({}, screen, { tag: screen.tag + ", Tab", backward: false }))
                rows.push(Object.assign({}, screen, { tag: screen.tag + ", Shift+Tab", backward: true }))
            }
            return rows
        }
        function test_every_control_tab_reaches_shows(data) {
            data.open()
            const key = data.backward ? Qt.Key_Backtab : Qt.Key_Tab
            const seen = []
            let first = null
            // Round the whole chain, until it comes back to where it began.
            for (let n = 0; n < 80; ++n) {
                keyClick(key, data.backward ? Qt.ShiftModifier : Qt.NoModifier)
                const item = focused()
                verify(item, "Tab reaches a control")
                if (item === first) break
                if (!first) first = item
                seen.push(item.objectName)
                compare(hiddenBy(item), "", (data.backward ? "Shift+Tab " : "Tab ") + (n + 1) + ": "
                        + (item.objectName || item) + " shows")
            }
            for (const name of data.expect) verify(seen.indexOf(name) >= 0, name + " among " + seen.join(" "))
        }
    }
}
