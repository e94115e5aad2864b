import QtQuick
import QtTest
import Kestrand.Kit as K

// The kit's controls: their state colours, sizes and the cases the screens
// rely on, in light mode.
Item {
    id: root
    width: 1200
    height: 700

    Component { id: filledComponent; K.FilledButton { text: "Start block" } }
    Component { id: outlineComponent; K.OutlineButton { text: "Cancel" } }
    Component { id: checkboxComponent; K.Checkbox {} }
    Component { id: stripComponent; K.StatusStrip { width: 800; message: "The service did not answer." ; primaryTitle: "OK" } }
    Component { id: barComponent; K.ActionBar { K.FilledButton { text: "x" } } }
    Component { id: headerComponent; K.SectionHeader { width: 700; title: "Your blocks" } }
    Component { id: lockComponent; K.LockModeField { width: 500 } }
    Component {
        id: boundLockComponent
        Item {
            property string value: "soft"
            property alias field: boundField
            K.LockModeField { id: boundField; width: 500; lock: parent.value; onLockEdited: mode => parent.value = mode }
        }
    }
    Component { id: inputComponent; K.TextInput { width: 300; placeholderText: "Name" } }
    Component { id: selectComponent; K.SelectField { width: 300; title: "2 hours" } }
    Component { id: planComponent; K.PlanUnavailable { width: 600; height: 400 } }

    Component { id: markComponent; K.BrandMark {} }
    Component { id: listAvatarComponent; K.ListAvatar {} }
    Component { id: siteAvatarComponent; K.SiteAvatar {} }
    Component { id: sectionLabelComponent; K.SectionLabel {} }

    function background(control) { return control.background.color }
    function childWith(item, property) {
        for (let i = 0; i < item.children.length; ++i) {
            if (item.children[i].hasOwnProperty(property)) return item.children[i]
        }
        return null
    }

    TestCase {
        name: "Controls"
        when: windowShown

        function init() {
            K.Appearance.choice = "light"
            mouseMove(root, 1190, 690)
        }

        function test_filledButtonFill_data() {
            return [
                { tag: "at rest", enabled: true, hover: false, fill: () => K.Palette.accent },
                { tag: "hovered", enabled: true, hover: true, fill: () => K.Palette.accentHover },
                { tag: "disabled", enabled: false, hover: false, fill: () => K.Palette.alpha(K.Palette.accent, 0.45) },
                { tag: "disabled and hovered", enabled: false, hover: true, fill: () => K.Palette.alpha(K.Palette.accent, 0.45) },
            ]
        }
        function test_filledButtonFill(data) {
            const button = createTemporaryObject(filledComponent, root, { x: 100, y: 100, enabled: data.enabled })
            if (data.hover) mouseMove(button, 5, 5)
            verify(Qt.colorEqual(background(button), data.fill()), "" + background(button))
            compare(button.opacity, 1)
        }

        function test_buttonSizes_data() {
            return [
                { tag: "small", height: 28, padding: 13, radius: 7 },
                { tag: "medium", height: 36, padding: 18, radius: 8 },
                { tag: "large", height: 44, padding: 20, radius: 9 },
            ]
        }
        function test_buttonSizes(data) {
            for (const component of [filledComponent, outlineComponent]) {
                const button = createTemporaryObject(component, root, { size: data.tag })
                compare(button.height, data.height)
                compare(button.background.radius, data.radius)
                const label = childWith(button, "symbol")
                compare(button.width, label.implicitWidth + 2 * data.padding)
            }
        }

        function test_filledButtonFillsItsContainer() {
            const button = createTemporaryObject(filledComponent, root, { fillsWidth: true })
            compare(button.width, root.width)
        }

        function test_outlineButton_data() {
            return [
                { tag: "plain at rest", accented: false, hover: false, fill: () => K.Palette.surface, border: () => K.Palette.controlBorder },
                { tag: "plain hovered", accented: false, hover: true, fill: () => K.Palette.mutedFill, border: () => K.Palette.controlBorderHover },
                { tag: "accented at rest", accented: true, hover: false, fill: () => K.Palette.accentWash, border: () => K.Palette.alpha(K.Palette.accent, 0.45) },
                { tag: "accented hovered", accented: true, hover: true, fill: () => K.Palette.softBadgeFill, border: () => K.Palette.alpha(K.Palette.accent, 0.75) },
            ]
        }
        function test_outlineButton(data) {
            const button = createTemporaryObject(outlineComponent, root, { x: 100, y: 100, isAccented: data.accented })
            if (data.hover) mouseMove(button, 5, 5)
            verify(Qt.colorEqual(button.background.color, data.fill()))
            verify(Qt.colorEqual(button.background.border.color, data.border()))
            button.enabled = false
            compare(button.opacity, 0.5)
        }

        function test_checkbox_data() {
            return [
                { tag: "on", on: true, hover: false, fill: () => K.Palette.accent, border: 0 },
                { tag: "on, hovered", on: true, hover: true, fill: () => K.Palette.accentHover, border: 0 },
                { tag: "off", on: false, hover: false, fill: () => K.Palette.controlFill, border: 1 },
                { tag: "off, hovered", on: false, hover: true, fill: () => K.Palette.accentWash, border: 1 },
            ]
        }
        function test_checkbox(data) {
            const box = createTemporaryObject(checkboxComponent, root, { x: 100, y: 100, isOn: data.on })
            if (data.hover) mouseMove(box, 5, 5)
            compare(box.hovered, data.hover)
            const shape = findChild(box, "checkboxShape")
            verify(Qt.colorEqual(shape.color, data.fill()))
            compare(shape.border.width, data.border)
            if (data.hover && !data.on) verify(Qt.colorEqual(shape.border.color, K.Palette.alpha(K.Palette.accent, 0.6)))
        }

        function test_labelsAndAvatars() {
            const label = createTemporaryObject(sectionLabelComponent, root, { label: "Straße of lists" })
            compare(label.text, "STRASSE OF LISTS")
            for (const row of [{ size: 28, radius: 7.84, symbol: 12.32 }, { size: 40, radius: 11.2, symbol: 17.6 }]) {
                const avatar = createTemporaryObject(listAvatarComponent, root, { size: row.size, markSymbol: "dice.fill", listColor: "amber" })
                fuzzyCompare(avatar.radius, row.radius, 0.001)
                fuzzyCompare(avatar.children[0].size, row.symbol, 0.001)
                verify(Qt.colorEqual(avatar.color, K.Palette.listFill("amber")))
                avatar.markSymbol = ""   // an initials mark: neutral whatever the colour
                verify(Qt.colorEqual(avatar.color, K.Palette.mutedFill))
                compare(avatar.children[0].name, "list.bullet")
            }
            const site = createTemporaryObject(siteAvatarComponent, root, { size: 28 })
            fuzzyCompare(site.radius, 7.56, 0.001)
            fuzzyCompare(site.children[0].size, 15.4, 0.001)
            for (const row of [{ height: 63, width: 56 }, { height: 18, width: 16 }]) {
                const mark = createTemporaryObject(markComponent, root, { markHeight: row.height })
                fuzzyCompare(mark.width, row.width, 0.001)
                compare(mark.height, row.height)
            }
        }

        function test_statusStripSecondaryNeedsBoth_data() {
            return [
                { tag: "neither", title: "", fn: false, shown: false },
                { tag: "title only", title: "Details", fn: false, shown: false },
                { tag: "action only", title: "", fn: true, shown: false },
                { tag: "both", title: "Details", fn: true, shown: true },
            ]
        }
        function test_statusStripSecondaryNeedsBoth(data) {
            let secondaryCalls = 0
            let primaryCalls = 0
            const strip = createTemporaryObject(stripComponent, root, { secondaryTitle: data.title })
            if (data.fn) strip.secondary = () => ++secondaryCalls
            strip.primary = () => ++primaryCalls
            waitForRendering(strip)
            const secondary = findChild(strip, "statusStripSecondaryButton")
            compare(secondary.visible, data.shown)
            mouseClick(findChild(strip, "statusStripPrimaryButton"))
            compare(primaryCalls, 1)
            if (data.shown) {
                mouseClick(secondary)
                compare(secondaryCalls, 1)
            }
        }

        function test_actionBarWidths_data() {
            return [
                { tag: "wide, readable", width: 1200, formWidth: -1, rowWidth: 860, rowX: 170 },
                { tag: "narrow, readable", width: 700, formWidth: -1, rowWidth: 636, rowX: 32 },
                { tag: "form width at the leading side", width: 1200, formWidth: 600, rowWidth: 600, rowX: 32 },
            ]
        }
        function test_actionBarWidths(data) {
            const bar = createTemporaryObject(barComponent, root, { width: data.width, formWidth: data.formWidth })
            const row = bar.children[0]
            compare(row.width, data.rowWidth)
            compare(row.x, data.rowX)
            compare(bar.height, 72)
        }

        function test_sectionHeaderInsets() {
            const header = createTemporaryObject(headerComponent, root)
            compare(findChild(header, "sectionTitle").x, 32)
            compare(findChild(header, "sectionBackButton").visible, false)
            header.hasBack = true
            compare(findChild(header, "sectionBackButton").x, 24)
            let backs = 0
            header.back.connect(() => ++backs)
            mouseClick(findChild(header, "sectionBackButton"))
            compare(backs, 1)
        }

        function test_lockModeField() {
            const field = createTemporaryObject(lockComponent, root, { lock: "hard" })
            const soft = findChild(field, "lockMode_soft")
            const hard = findChild(field, "lockMode_hard")
            verify(hard.isChosen)
            verify(!soft.isChosen)
            compare(hard.background.border.width, 1.5)
            let edited = ""
            field.lockEdited.connect(mode => edited = mode)
            mouseClick(soft)
            compare(edited, "soft")
            // The field shows what its owner gives, until the owner takes the edit.
            compare(field.lock, "hard")
            verify(hard.isChosen && !soft.isChosen)
            field.lock = edited
            verify(soft.isChosen && !hard.isChosen)
        }

        // Bound to an owner that takes the edit, the field follows every value
        // the owner moves to afterwards.
        function test_lockModeFieldFollowsItsOwner() {
            const owner = createTemporaryObject(boundLockComponent, root)
            const field = owner.field
            mouseClick(findChild(field, "lockMode_hard"))
            compare(owner.value, "hard")
            verify(findChild(field, "lockMode_hard").isChosen)
            owner.value = "soft"  // the owner shows another schedule
            compare(field.lock, "soft")
            verify(findChild(field, "lockMode_soft").isChosen)
            verify(!findChild(field, "lockMode_hard").isChosen)
        }

        function test_textInputBorderFollowsFocus() {
            const input = createTemporaryObject(inputComponent, root, { x: 50, y: 50 })
            compare(input.background.border.width, 1)
            verify(Qt.colorEqual(input.background.border.color, K.Palette.controlBorder))
            mouseClick(input)
            verify(input.activeFocus)
            compare(input.background.border.width, 1.5)
            verify(Qt.colorEqual(input.background.border.color, K.Palette.focusBorder))
            keyClick(Qt.Key_A)
            compare(input.text, "a")
        }

        function test_selectFieldTurnsOnlyWhenAsked() {
            const field = createTemporaryObject(selectComponent, root, { isOpen: true, turnsSymbol: false })
            const glyph = childWith(field, "name")
            compare(glyph.rotation, 0)
            field.turnsSymbol = true
            compare(glyph.rotation, 180)
            field.isOpen = false
            compare(glyph.rotation, 0)
        }

        function test_planUnavailable() {
            const view = createTemporaryObject(planComponent, root)
            compare(view.children[0].visible, false)
            for (const status of ["notRunning", "failed", "damaged", "connected"]) {
                view.status = status
                compare(view.children[0].visible, true)
                compare(findChild(view, "planUnavailableTitle").text, "Kestrand cannot show your blocks")
            }
        }
    }
}
