import QtQuick
import Kestrand.Kit as K

// A one-line text whose digits all take the same width, so that times and
// countdowns do not shift as they change ("11:11" is as wide as "00:00").
// The font's tabular figures cannot be asked for in this Qt, so each digit
// stands centred in a cell as wide as the widest digit of the font. It does
// not wrap; given an available width it elides at the end.
Item {
    id: label
    property string text
    property real size: 13
    property int weight: Font.Normal
    property color color: K.Palette.textPrimary
    property real bottomPadding: 0
    readonly property bool tabularDigits: true
    // Reading metrics.font ties these to the font: advanceWidth() is a call,
    // which a binding does not follow, so without it the cells keep the
    // widths of the font the label had before its size and weight were set.
    readonly property real digitWidth: {
        void metrics.font
        let widest = 0
        for (let d = 0; d < 10; ++d) widest = Math.max(widest, metrics.advanceWidth(String(d)))
        return widest
    }
    // Runs of the text: each digit alone, everything between digits whole.
    readonly property var runs: {
        const out = []
        for (const part of label.text.split(/(\d)/)) {
            if (part !== "") out.push({ text: part, digit: /^\d$/.test(part) })
        }
        return out
    }

    // When set (0 or more) and the text is wider, it ends in "…" after as
    // many whole characters as fit, digits still in their cells.
    property real availableWidth: -1
    readonly property bool elided: shownRuns !== runs
    readonly property var shownRuns: {
        void metrics.font
        const widthOf = run => run.digit ? label.digitWidth : metrics.advanceWidth(run.text)
        let full = 0
        for (const run of label.runs) full += widthOf(run)
        if (label.availableWidth < 0 || full <= label.availableWidth) return label.runs
        const room = label.availableWidth - metrics.advanceWidth("\u2026")
        const out = []
        let used = 0
        for (const run of label.runs) {
            const width = widthOf(run)
            if (used + width <= room) {
                out.push(run)
                used += width
                continue
            }
            if (!run.digit) {
                let cut = ""
                for (const ch of run.text) {
                    if (used + metrics.advanceWidth(cut + ch) > room) break
                    cut += ch
                }
                if (cut !== "") out.push({ text: cut, digit: false })
            }
            break
        }
        out.push({ text: "\u2026", digit: false })
        return out
    }

    implicitWidth: row.implicitWidth
    implicitHeight: probe.implicitHeight + bottomPadding
    width: implicitWidth
    height: implicitHeight

    K.Label { id: probe; visible: false; text: "0"; size: label.size; weight: label.weight }
    FontMetrics { id: metrics; font: probe.font }

    Row {
        id: row
        Repeater {
            model: label.shownRuns
            delegate: K.Label {
                required property var modelData
                width: modelData.digit ? label.digitWidth : implicitWidth
                horizontalAlignment: Text.AlignHCenter
                textFormat: Text.PlainText
                text: modelData.text
                size: label.size
                weight: label.weight
                color: label.color
            }
        }
    }
}
