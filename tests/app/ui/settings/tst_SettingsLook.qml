import QtQuick
import QtTest
import Kestrand.Kit as K
import Kestrand.Fixtures
import Kestrand.Settings

// What the design fixes on the Settings screen and the setup banners: the
// release dots of each phase, the dark segment's symbol, and the banners'
// buttons doing what they say.
Item {
    id: root
    width: 1000
    height: 1100

    Component {
        id: settingsComponent
        Item {
            anchors.fill: parent
            property alias fixture: fixture
            SettingsFixture { id: fixture; now: "2026-12-14T10:00:00" }
            SettingsView { anchors.fill: parent }
        }
    }
    Component {
        id: bannersComponent
        Item {
            width: 800
            height: 200
            property alias fixture: fixture
            property alias filterBanner: filterBanner
            property alias daemonBanner: daemonBanner
            SettingsFixture { id: fixture }
            Column {
                width: parent.width
                DaemonStatusBanner { id: daemonBanner; width: parent.width }
                FilterStatusBanner { id: filterBanner; width: parent.width }
            }
        }
    }

    function same(a, b) { return Qt.colorEqual(a, b) }

    TestCase {
        name: "SettingsLook"
        when: windowShown

        function cleanup() { K.Appearance.choice = "system" }

        function make(component, setup) {
            const screen = createTemporaryObject(component, root)
            setup(screen.fixture)
            waitForRendering(screen)
            return screen
        }

        // started: days before today (at 09:00); confirmed: days confirmed.
        function test_releaseDots_data() {
            return [
                { tag: "day 1 confirmed today", started: 0, confirmed: 1, filled: 1, ring: 0 },
                { tag: "day 4 to confirm", started: 3, confirmed: 3, filled: 3, ring: 4 },
                { tag: "day 3 confirmed today", started: 2, confirmed: 3, filled: 3, ring: 0 },
                { tag: "day 7 to confirm", started: 6, confirmed: 6, filled: 6, ring: 7 },
                { tag: "a day missed", started: 3, confirmed: 2, filled: 0, ring: 1 },
                { tag: "all seven", started: 8, confirmed: 7, filled: 7, ring: 0 },
            ]
        }
        function test_releaseDots(data) {
            for (const appearance of ["light", "dark"]) {
                K.Appearance.choice = appearance
                const screen = make(settingsComponent, f => {
                    f.releaseStartedDaysAgo = data.started
                    f.confirmedDays = data.confirmed
                })
                verify(findChild(screen, "releaseDots").visible)
                for (let i = 1; i <= 7; ++i) {
                    const dot = findChild(screen, "releaseDot_" + i)
                    compare(dot.width, 10)
                    const filled = i <= data.filled
                    verify(same(dot.color, filled ? K.Palette.accent : K.Palette.track),
                           appearance + " dot " + i + " " + dot.color)
                    compare(dot.border.width, i === data.ring ? 1.5 : 0, "ring of dot " + i)
                    if (i === data.ring) verify(same(dot.border.color, K.Palette.accent))
                }
            }
        }

        function test_noDotsWithoutARelease() {
            const screen = make(settingsComponent, f => { f.longHardLock = true })
            verify(!findChild(screen, "releaseDots").visible)
        }

        function test_appearanceSymbols() {
            const screen = make(settingsComponent, f => {})
            compare(findChild(screen, "appearanceSymbol_system").name, "circle.lefthalf.filled")
            compare(findChild(screen, "appearanceSymbol_light").name, "sun.max")
            compare(findChild(screen, "appearanceSymbol_dark").name, "moon")
            verify(findChild(screen, "appearanceSymbol_dark").status === Image.Ready)
        }

        function test_bannerButtons_data() {
            return [
                { tag: "filter off", banner: "filterBanner", set: f => { f.filterStatus = "off" },
                  secondary: "Details", primary: "Turn on", act: "turnOnFilter" },
                { tag: "filter behind", banner: "filterBanner", set: f => { f.health = "behind" },
                  secondary: "", primary: "Details", act: "" },
                { tag: "service not installed", banner: "daemonBanner", set: f => { f.serviceStatus = "notInstalled" },
                  secondary: "Details", primary: "Turn on", act: "installService" },
            ]
        }
        function test_bannerButtons(data) {
            const screen = make(bannersComponent, data.set)
            const banner = screen[data.banner]
            verify(banner.visible)
            waitForItemPolished(banner.item)
            const secondary = findChild(banner.item, data.banner + "SecondaryButton")
            const primary = findChild(banner.item, data.banner + "PrimaryButton")
            compare(primary.text, data.primary)
            compare(secondary.visible, data.secondary !== "")
            if (data.secondary !== "") {
                compare(secondary.text, data.secondary)
                mouseClick(secondary)
                compare(screen.fixture.calls, ["showSetup"], "Details shows the setup")
            }
            mouseClick(primary)
            const expected = data.secondary !== "" ? ["showSetup", data.act] : ["showSetup"]
            compare(screen.fixture.calls, expected)
        }
    }
}
