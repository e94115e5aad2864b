import QtQuick
import QtTest
import Kestrand.Kit as K

// Palette values in light and dark for every shared colour, and a change of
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

        // All 40 shared colours, light and dark, in their declaration order.
        readonly property var table: [
            { tag: "pageBackground", light: "#FCFBF9", dark: "#1C1A17" },
            { tag: "sidebarBackground", light: "#F1ECE5", dark: "#24211D" },
            { tag: "sidebarBorder", light: "#D9D2C8", dark: "#3A352F" },
            { tag: "divider", light: "#EAE6DF", dark: "#2F2B26" },
            { tag: "textLabel", light: "#514B43", dark: "#D9D2C8" },
            { tag: "controlText", light: "#605A53", dark: "#C4BCB2" },
            { tag: "icon", light: "#867363", dark: "#A8968A" },
            { tag: "accentTint", light: "#E5D6C8", dark: "#3F2F25" },
            { tag: "accentText", light: "#8C3619", dark: "#F0A27E" },
            { tag: "accentBright", light: "#B9451A", dark: "#E57A4C" },
            { tag: "textStatus", light: "#777168", dark: "#9E968C" },
            { tag: "success", light: "#7C9973", dark: "#8FB085" },
            { tag: "panelBorder", light: "#E4DFD7", dark: "#34302A" },
            { tag: "textTertiary", light: "#9A9289", dark: "#8A8279" },
            { tag: "selectedFill", light: "#F4EEE6", dark: "#2E2924" },
            { tag: "hoverFill", light: "#FAF7F2", dark: "#27231F" },
            { tag: "subtleDivider", light: "#F0ECE5", dark: "#2E2A25" },
            { tag: "textPrimary", light: "#33302C", dark: "#EDE7DE" },
            { tag: "textSecondary", light: "#8A827A", dark: "#9E968C" },
            { tag: "accent", light: "#B9451A", dark: "#E0693A" },
            { tag: "controlFill", light: "#FFFFFF", dark: "#2A2622" },
            { tag: "controlBorder", light: "#E2DCD3", dark: "#3D3832" },
            { tag: "focusBorder", light: "#8A827A", dark: "#9E968C" },
            { tag: "controlBorderHover", light: "#CFC6B8", dark: "#5C554D" },
            { tag: "mutedFill", light: "#F1EBE2", dark: "#302B26" },
            { tag: "surface", light: "#FFFFFF", dark: "#252220" },
            { tag: "cardBorder", light: "#EDE7DE", dark: "#34302A" },
            { tag: "neutralFill", light: "#F7F3EC", dark: "#2D2925" },
            { tag: "hardBadgeFill", light: "#123F38", dark: "#6BB5A5" },
            { tag: "hardBadgeText", light: "#FFFFFF", dark: "#1C1A17" },
            { tag: "softBadgeFill", light: "#F7E3D4", dark: "#4A2A1C" },
            { tag: "track", light: "#EBE5DC", dark: "#36312B" },
            { tag: "accentHover", light: "#A23B14", dark: "#EC7C4F" },
            { tag: "accentWash", light: "#FBF0E7", dark: "#3A2419" },
            { tag: "backdrop", light: "#2B2520", dark: "#000000" },
            { tag: "alertFill", light: "#FBECE8", dark: "#3B201B" },
            { tag: "alertBorder", light: "#F0CFC4", dark: "#5C2E25" },
            { tag: "okFill", light: "#E8F0E4", dark: "#22301F" },
            { tag: "okText", light: "#4F7A45", dark: "#93BD86" },
            { tag: "destructive", light: "#C4342D", dark: "#E5574F" },
        ]

        function test_values_data() { return table }

        function test_values(data) {
            K.Appearance.choice = "light"
            verify(Qt.colorEqual(K.Palette[data.tag], data.light), data.tag + " light " + K.Palette[data.tag])
            K.Appearance.choice = "dark"
            verify(Qt.colorEqual(K.Palette[data.tag], data.dark), data.tag + " dark " + K.Palette[data.tag])
        }

        function test_theTableIsThePalette() {
            compare(table.length, 40)
            compare(new Set(table.map(row => row.tag)).size, 40)
            for (const row of table) verify(K.Palette[row.tag] !== undefined, row.tag)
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
