import QtQuick
import QtTest
import Kestrand.Kit as K

// The colours, widths and gaps that the design fixes for the kit's choice
// button, select field, status strip, section header and equal-width
// digits, read from the drawn items in light and dark.
Item {
    id: root
    width: 1200
    height: 700

    Component { id: choiceComponent; K.ChoiceButton { width: 300; title: "Soft lock"; symbol: "lock.open.fill" } }
    Component { id: selectComponent; K.SelectField { width: 300; title: "2 hours" } }
    Component {
        id: stripComponent
        K.StatusStrip {
            width: 800
            message: "The background service does not answer, so Kestrand cannot make this change. It may be stopped or not installed yet."
            secondaryTitle: "Details"
            secondary: function () {}
            primaryTitle: "Turn on"
            primary: function () {}
        }
    }
    Component {
        id: headerComponent
        K.SectionHeader {
            width: 500
            title: "A section title that is far too long to stand beside its button in this header"
            actions: [ K.FilledButton { size: "small"; text: "+ New block" } ]
        }
    }
    Component { id: tabularComponent; K.TabularLabel { size: 26; weight: Font.Bold } }
    Component { id: plainComponent; K.Label { size: 26; weight: Font.Bold } }

    function same(a, b) { return Qt.colorEqual(a, b) }

    TestCase {
        name: "ControlLook"
        when: windowShown

        function init() { mouseMove(root, 1190, 690) }
        function cleanup() { K.Appearance.choice = "system" }

        function test_choiceButton_data() {
            const rows = []
            for (const appearance of ["light", "dark"]) {
                rows.push({ tag: appearance + ", chosen", appearance: appearance, chosen: true, hover: false,
                            fill: () => K.Palette.alpha(K.Palette.softBadgeFill, 0.5),
                            border: () => K.Palette.alpha(K.Palette.accent, 0.7), width: 1.5, tint: () => K.Palette.accent })
                rows.push({ tag: appearance + ", chosen, hovered", appearance: appearance, chosen: true, hover: true,
                            fill: () => K.Palette.alpha(K.Palette.softBadgeFill, 0.75),
                            border: () => K.Palette.alpha(K.Palette.accent, 0.9), width: 1.5, tint: () => K.Palette.accent })
                rows.push({ tag: appearance + ", not chosen", appearance: appearance, chosen: false, hover: false,
                            fill: () => K.Palette.controlFill, border: () => K.Palette.controlBorder, width: 1,
                            tint: () => K.Palette.controlText })
                rows.push({ tag: appearance + ", not chosen, hovered", appearance: appearance, chosen: false, hover: true,
                            fill: () => K.Palette.hoverFill, border: () => K.Palette.controlBorderHover, width: 1,
                            tint: () => K.Palette.controlText })
            }
            return rows
        }
        function test_choiceButton(data) {
            K.Appearance.choice = data.appearance
            const button = createTemporaryObject(choiceComponent, root, { x: 100, y: 100, isChosen: data.chosen })
            if (data.hover) mouseMove(button, 20, 20)
            compare(button.hovered, data.hover)
            verify(same(button.background.color, data.fill()), "fill " + button.background.color)
            verify(same(button.background.border.color, data.border()), "border " + button.background.border.color)
            compare(button.background.border.width, data.width)
            compare(button.background.radius, 9)
            compare(button.height, 44)
            for (const part of ["choiceSymbol", "choiceTitle", "choiceMark"]) {
                verify(same(findChild(button, part).color, data.tint()), part)
            }
            compare(findChild(button, "choiceMark").name, data.chosen ? "largecircle.fill.circle" : "circle")
        }

        function test_selectField_data() {
            return [
                { tag: "closed", open: false, hover: false, fill: () => K.Palette.controlFill, border: () => K.Palette.controlBorder },
                { tag: "closed, hovered", open: false, hover: true, fill: () => K.Palette.hoverFill, border: () => K.Palette.controlBorderHover },
                { tag: "open", open: true, hover: false, fill: () => K.Palette.controlFill, border: () => K.Palette.controlBorderHover },
                { tag: "open, hovered", open: true, hover: true, fill: () => K.Palette.hoverFill, border: () => K.Palette.controlBorderHover },
            ]
        }
        function test_selectField(data) {
            for (const appearance of ["light", "dark"]) {
                K.Appearance.choice = appearance
                const field = createTemporaryObject(selectComponent, root, { x: 100, y: 100, isOpen: data.open })
                if (data.hover) mouseMove(field, 20, 20)
                compare(field.hovered, data.hover)
                verify(same(field.background.color, data.fill()), appearance + " fill " + field.background.color)
                compare(field.background.border.width, 1)
                verify(same(field.background.border.color, data.border()), appearance + " border " + field.background.border.color)
                mouseMove(root, 1190, 690)
            }
        }

        function test_statusStrip() {
            for (const appearance of ["light", "dark"]) {
                K.Appearance.choice = appearance
                const strip = createTemporaryObject(stripComponent, root, { y: 300 })
                waitForItemPolished(strip)
                verify(same(strip.color, K.Palette.accentWash), appearance + " background " + strip.color)
                const line = findChild(strip, "statusStripLine")
                compare(line.height, 1)
                compare(line.y, strip.height - 1)
                verify(same(line.color, K.Palette.alpha(K.Palette.accent, 0.25)), appearance + " line " + line.color)
                // The message wraps and keeps 10 + 8 + 10 pt before the buttons.
                const message = findChild(strip, "statusStripMessage")
                const buttons = findChild(strip, "statusStripButtons")
                verify(message.lineCount > 1)
                compare(buttons.x - (message.x + message.width), 28)
                compare(strip.width - (buttons.x + buttons.width), 32)
            }
        }

        function test_sectionHeaderGapBeforeActions() {
            const header = createTemporaryObject(headerComponent, root)
            waitForItemPolished(header)
            const title = findChild(header, "sectionTitle")
            const actions = findChild(header, "sectionActions")
            verify(actions.width > 0)
            // 4 pt of spacing on both sides of the at-least-12-pt space.
            compare(actions.x - (title.x + title.width), 20)
            verify(title.truncated)
        }

        function test_tabularDigitsHaveEqualWidths() {
            // The font's own digits differ in width, so plain text would
            // shift as a countdown changes...
            const plainOnes = createTemporaryObject(plainComponent, root, { text: "11:11" })
            const plainZeros = createTemporaryObject(plainComponent, root, { text: "00:00" })
            verify(plainOnes.implicitWidth !== plainZeros.implicitWidth)
            // ...while the tabular label gives every digit one cell.
            const ones = createTemporaryObject(tabularComponent, root, { text: "11:11" })
            const zeros = createTemporaryObject(tabularComponent, root, { text: "00:00" })
            const mixed = createTemporaryObject(tabularComponent, root, { text: "23:58" })
            verify(ones.digitWidth > 0)
            compare(ones.implicitWidth, zeros.implicitWidth)
            compare(mixed.implicitWidth, zeros.implicitWidth)
            compare(ones.text, "11:11")
            const left = createTemporaryObject(tabularComponent, root, { text: "1h 5m left" })
            const right = createTemporaryObject(tabularComponent, root, { text: "8h 0m left" })
            compare(left.implicitWidth, right.implicitWidth)
            // Each cell is as wide as a digit drawn at the label's own size
            // and weight, so that neighbouring digits never overlap.
            const plainDigit = createTemporaryObject(plainComponent, root, { text: "0" })
            verify(zeros.digitWidth >= plainDigit.implicitWidth - 0.5,
                   "cell " + zeros.digitWidth + " for a digit " + plainDigit.implicitWidth + " wide")
        }
    }
}
