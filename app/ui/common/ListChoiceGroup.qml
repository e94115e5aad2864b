import QtQuick
import Kestrand.Kit as K
import Kestrand.Common

// One box of list rows, with a line between rows.
Rectangle {
    id: group
    property var lists: []
    property var chosen: []
    signal toggle(string listID)
    signal openList(string listID)

    width: parent ? parent.width : 400
    height: rows.implicitHeight
    radius: 12
    color: K.Palette.surface
    border.width: 1
    border.color: K.Palette.cardBorder
    clip: true

    Column {
        id: rows
        width: parent.width
        Repeater {
            model: group.lists
            delegate: Column {
                required property var modelData
                required property int index
                width: rows.width
                Rectangle { visible: index > 0; width: parent.width; height: 1; color: K.Palette.subtleDivider }
                ListChoiceRow {
                    width: parent.width
                    list: modelData
                    isChosen: group.chosen.indexOf(modelData.id) >= 0
                    onToggle: group.toggle(modelData.id)
                    onEdit: group.openList(modelData.id)
                }
            }
        }
    }
}
