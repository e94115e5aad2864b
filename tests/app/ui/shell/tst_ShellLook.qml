import QtQuick
import QtTest
import Kestrand.Kit as K
import Kestrand.Fixtures
import Kestrand.Shell

// What the design fixes in the window's shell, read from what it draws: the
// protection footer's dot and text colours for every level, the dialogs'
// 0.12 s ease-out fade, the status strip's colours, and the setup banners'
// "Details" opening the setup over the window.
Item {
    id: root
    width: 1000
    height: 640

    ContentView { id: view; anchors.fill: parent }
    // The banners read the services that are there when they are made.
    Component {
        id: withServicesComponent
        Item {
            anchors.fill: parent
            property alias fixture: fixture
            property alias view: servicesView
            SettingsFixture { id: fixture }
            ContentView { id: servicesView; anchors.fill: parent }
        }
    }

    function same(a, b) { return Qt.colorEqual(a, b) }

    TestCase {
        name: "ShellLook"
        when: windowShown

        function init() {
            K.AppState.reset()
            view.selection = "blocks"
            tryCompare(findChild(view, "setupLayer"), "visible", false)
            tryCompare(findChild(view, "confirmationLayer"), "visible", false)
        }
        function cleanup() { K.Appearance.choice = "system" }

        function test_footerColours_data() {
            return [
                { tag: "checking", dot: "textTertiary", text: "textStatus" },
                { tag: "working", dot: "success", text: "textStatus" },
                { tag: "notWorking", dot: "accent", text: "accent" },
                { tag: "planLost", dot: "accent", text: "accent" },
                { tag: "filterBehind", dot: "accent", text: "accent" },
                { tag: "filterUnreachable", dot: "accent", text: "accent" },
            ]
        }
        function test_footerColours(data) {
            for (const appearance of ["light", "dark"]) {
                K.Appearance.choice = appearance
                K.AppState.protectionLevel = data.tag
                const dot = findChild(view, "protectionFooterDot")
                compare(dot.width, 6)
                compare(dot.height, 6)
                verify(same(dot.color, K.Palette[data.dot]), appearance + " dot " + dot.color)
                verify(same(findChild(view, "protectionFooterText").color, K.Palette[data.text]), appearance + " text")
            }
        }

        function test_dialogsFadeOverAnEighthOfASecondEasingOut() {
            const easeOut = [Easing.OutQuad, Easing.OutCubic, Easing.OutQuart, Easing.OutQuint, Easing.OutSine,
                             Easing.OutExpo, Easing.OutCirc]
            for (const name of ["addToListLayer", "confirmationLayer", "setupLayer"]) {
                const layer = findChild(view, name)
                compare(layer.fade.duration, 120, name)
                verify(easeOut.indexOf(layer.fade.easing.type) >= 0, name + " easing " + layer.fade.easing.type)
            }
            // The fade runs: shown at once as fading in, gone at the end.
            const layer = findChild(view, "confirmationLayer")
            K.AppState.ask("End “Deep work” now?", "The block ends now.", "End block", "Keep blocking")
            verify(layer.visible)
            tryCompare(layer, "opacity", 1, 2000)
            keyClick(Qt.Key_Escape)
            verify(layer.visible, "still fading out")
            tryCompare(layer, "visible", false, 2000)
        }

        function test_statusStripColours() {
            for (const appearance of ["light", "dark"]) {
                K.Appearance.choice = appearance
                K.AppState.commandFailure = "This block runs already."
                const strip = findChild(view, "commandFailureStrip")
                verify(strip.visible)
                verify(same(strip.color, K.Palette.accentWash), appearance + " " + strip.color)
                verify(same(findChild(strip, "commandFailureLine").color, K.Palette.alpha(K.Palette.accent, 0.25)))
                K.AppState.commandFailure = ""
            }
        }

        function test_bannerDetailsOpensTheSetup_data() {
            return [
                { tag: "filter off", set: f => { f.filterStatus = "off" }, prefix: "filterBanner", details: "filterBannerSecondaryButton" },
                { tag: "filter behind", set: f => { f.health = "behind" }, prefix: "filterBanner", details: "filterBannerPrimaryButton" },
                { tag: "service not running", set: f => { f.serviceStatus = "notRunning" }, prefix: "daemonBanner", details: "daemonBannerSecondaryButton" },
            ]
        }
        function test_bannerDetailsOpensTheSetup(data) {
            const made = createTemporaryObject(withServicesComponent, root)
            const view = made.view
            data.set(made.fixture)
            tryVerify(() => findChild(view, data.details) !== null && findChild(view, data.details).visible)
            const details = findChild(view, data.details)
            compare(details.text, "Details")
            waitForItemPolished(findChild(view, "statusStrip"))
            waitForRendering(view)
            compare(K.AppState.isShowingSetup, false)
            mouseClick(details)
            compare(K.AppState.isShowingSetup, true)
            tryCompare(findChild(view, "setupLayer"), "opacity", 1, 2000)
            K.AppState.isShowingSetup = false
        }
    }
}
