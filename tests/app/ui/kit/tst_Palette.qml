import QtQuick
import QtTest
import Kestrand.Kit as K

// Palette values in light and dark for a sample of colours, and a change of
// appearance re-colouring what is already drawn, without a reload.
Item {
    id: root
    width: 200
    height: 100

    Rectangle { id: page; anchors.fill: parent; color: K.Palette.pageBackground }
    K.ListAvatar { id: avatar; markSymbol: "person.2.fill"; listColor: "teal"; size: 40 }

    TestCase {
        name: "Palette"
        when: windowShown

        function cleanup() { K.Appearance.choice = "system" }

        function test_values_data() {
            return [
                { tag: "pageBackground", light: "#FCFBF9", dark: "#1C1A17" },
                { tag: "sidebarBackground", light: "#F1ECE5", dark: "#24211D" },
                { tag: "accent", light: "#B9451A", dark: "#E0693A" },
                { tag: "accentBright", light: "#B9451A", dark: "#E57A4C" },
                { tag: "focusBorder", light: "#8A827A", dark: "#9E968C" },
                { tag: "textSecondary", light: "#8A827A", dark: "#9E968C" },
                { tag: "backdrop", light: "#2B2520", dark: "#000000" },
                { tag: "hardBadgeText", light: "#FFFFFF", dark: "#1C1A17" },
                { tag: "destructive", light: "#C4342D", dark: "#E5574F" },
            ]
        }

        function test_values(data) {
            K.Appearance.choice = "light"
            verify(Qt.colorEqual(K.Palette[data.tag], data.light), data.tag + " light " + K.Palette[data.tag])
            K.Appearance.choice = "dark"
            verify(Qt.colorEqual(K.Palette[data.tag], data.dark), data.tag + " dark " + K.Palette[data.tag])
        }

        function test_listColours_data() {
            return [
                { tag: "teal", fill: ["#D6E8E3", "#1F3833"], fore: ["#2F6B61", "#8CCFC2"] },
                { tag: "amber", fill: ["#F3E6C6", "#3D321A"], fore: ["#8A6A1E", "#E3C47A"] },
                { tag: "unknown word reads as teal", color: "mauve", fill: ["#D6E8E3", "#1F3833"], fore: ["#2F6B61", "#8CCFC2"] },
            ]
        }

        function test_listColours(data) {
            const color = data.color || data.tag
            K.Appearance.choice = "light"
            verify(Qt.colorEqual(K.Palette.listFill(color), data.fill[0]))
            verify(Qt.colorEqual(K.Palette.listForeground(color), data.fore[0]))
            K.Appearance.choice = "dark"
            verify(Qt.colorEqual(K.Palette.listFill(color), data.fill[1]))
            verify(Qt.colorEqual(K.Palette.listForeground(color), data.fore[1]))
        }

        function test_changeRecoloursWithoutReload() {
            K.Appearance.choice = "light"
            verify(!K.Appearance.isDark)
            verify(Qt.colorEqual(page.color, "#FCFBF9"))
            verify(Qt.colorEqual(avatar.color, "#D6E8E3"))
            compare(grabImage(root).pixel(150, 50), page.color)
            K.Appearance.choice = "dark"
            verify(K.Appearance.isDark)
            verify(Qt.colorEqual(page.color, "#1C1A17"))
            verify(Qt.colorEqual(avatar.color, "#1F3833"))
            waitForRendering(page)
            verify(Qt.colorEqual(grabImage(root).pixel(150, 50), "#1C1A17"))
        }

        function test_systemWithoutPortalIsLight() {
            K.Appearance.choice = "dark"
            K.Appearance.choice = "system"
            compare(K.Appearance.choice, "system")
            verify(!K.Appearance.isDark)
            K.Appearance.choice = "sepia"   // unknown text: the system's appearance
            compare(K.Appearance.choice, "system")
        }
    }
}
