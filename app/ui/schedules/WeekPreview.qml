import QtQuick
import Kestrand.Kit as K

// A schedule's week: seven day bars of 24 hours from midnight at the top,
// the blocked times drawn over them, and an hour axis on the left. The
// segments and their places come from the editor model.
Column {
    id: preview
    property var week: []
    readonly property real barHeight: 340
    readonly property real columnWidth: (width - 20 - 7 * 5) / 7

    spacing: 10

    Row {
        spacing: 5
        Item { width: 20; height: 1 }
        Repeater {
            model: preview.week
            delegate: K.Label {
                required property var modelData
                required property int index
                objectName: "weekLetter_" + index
                width: preview.columnWidth
                horizontalAlignment: Text.AlignHCenter
                text: modelData.letter
                size: 12
                weight: Font.DemiBold
                color: modelData.chosen ? K.Palette.textLabel : K.Palette.textTertiary
            }
        }
    }
    Row {
        spacing: 5
        Item {
            width: 20
            height: preview.barHeight
            Repeater {
                model: [0, 6, 12, 18, 24]
                delegate: K.TabularLabel {
                    required property int modelData
                    objectName: "weekHour_" + modelData
                    y: modelData * preview.barHeight / 24 - 6
                    text: (modelData < 10 ? "0" : "") + modelData
                    size: 10
                    color: K.Palette.textTertiary
                }
            }
        }
        Repeater {
            model: preview.week
            delegate: Item {
                required property var modelData
                required property int index
                objectName: "weekColumn_" + index
                width: preview.columnWidth
                height: preview.barHeight
                Rectangle {
                    objectName: "weekBar_" + index
                    anchors.fill: parent
                    radius: 6
                    color: K.Palette.track
                    opacity: modelData.chosen ? 1 : 0.45
                }
                Repeater {
                    model: modelData.segments
                    delegate: Rectangle {
                        required property var modelData
                        objectName: "weekSegment"
                        y: modelData.top
                        width: preview.columnWidth
                        height: modelData.height
                        radius: Math.min(5, height / 2)
                        color: K.Palette.accent
                    }
                }
            }
        }
    }
}
