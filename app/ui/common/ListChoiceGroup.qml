import QtQuick
import Kestrand.Kit as K
import Kestrand.Common

// One box of list rows, with a line between rows. The rows sit inside the
// outline, the first and the last with the box's rounded corners, and the
// outline is drawn over them: a row's fill never hides the box.
Rectangle {
    id: group
    property var lists: []
    property var chosen: []
    signal toggle(string listID)
    signal openList(string listID)

    readonly property real outlineWidth: 1

    width: parent ? parent.width : 400
    height: rows.implicitHeight + 2 * outlineWidth
    radius: 12
    color: K.Palette.surface

    Column {
        id: rows
        x: group.outlineWidth
        y: group.outlineWidth
        width: parent.width - 2 * group.outlineWidth
        Repeater {
            model: group.lists
            delegate: Column {
                required property var modelData
                required property int index
                width: rows.width
                Rectangle { visible: index > 0; width: parent.width; height: 1; color: K.Palette.subtleDivider }
                ListChoiceRow {
                    width: parent.width
                    cornerRadius: group.radius - group.outlineWidth
                    roundsTop: index === 0
                    roundsBottom: index === group.lists.length - 1
                    list: modelData
                    isChosen: group.chosen.indexOf(modelData.id) >= 0
                    onToggle: group.toggle(modelData.id)
                    onEdit: group.openList(modelData.id)
                }
            }
        }
    }
    Rectangle {
        anchors.fill: parent
        radius: group.radius
        color: "transparent"
        border.width: group.outlineWidth
        border.color: K.Palette.cardBorder
    }
}
