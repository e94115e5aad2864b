import QtQuick
import Kestrand.Kit as K
import Kestrand.Schedules

// One column of the time picker. When first shown it centres the chosen
// value; later picks do not scroll it. The column is one stop of the
// keyboard: the arrows move its current cell, which holds the focus (and
// its ring while the keyboard is in use); Return or Space picks it.
ListView {
    id: column
    property var values: []
    property int chosen: 0
    signal choose(int value)

    clip: true
    spacing: 1
    model: values
    boundsBehavior: Flickable.StopAtBounds
    activeFocusOnTab: true
    keyNavigationEnabled: false
    currentIndex: -1
    // Called when the picker opens; a minute that is no multiple of five
    // matches no cell and leaves the column where it is.
    function centreChosen() {
        const at = Times.startCell(values, chosen)
        currentIndex = at
        if (at >= 0) positionViewAtIndex(at, ListView.Center)
    }
    function step(by) {
        currentIndex = Times.keyCell(values, chosen, currentIndex, by)
    }
    function pickCurrent(event) {
        event.accepted = true
        if (currentIndex >= 0) column.choose(values[currentIndex])
    }
    Keys.onUpPressed: step(-1)
    Keys.onDownPressed: step(1)
    Keys.onReturnPressed: event => pickCurrent(event)
    Keys.onEnterPressed: event => pickCurrent(event)
    Keys.onSpacePressed: event => pickCurrent(event)

    delegate: K.HoverButton {
        id: cell
        required property var modelData
        required property int index
        objectName: column.objectName + "_" + modelData
        // The view hands the current cell the focus; the cell leaves room
        // at its sides for its focus ring, which the column clips, and
        // stands over its neighbours while it is current.
        x: 3
        z: ListView.isCurrentItem ? 1 : 0
        width: column.width - 6
        height: 28
        cornerRadius: 7
        // The column is the keyboard's stop, never a cell of its own.
        focusPolicy: Qt.NoFocus
        onClicked: {
            column.currentIndex = index
            column.choose(modelData)
        }
        Rectangle {
            width: cell.width
            height: 28
            radius: 7
            color: cell.modelData === column.chosen ? K.Palette.accent : "transparent"
            K.TabularLabel {
                anchors.centerIn: parent
                text: Times.cellText(cell.modelData)
                size: 13.5
                weight: cell.modelData === column.chosen ? Font.DemiBold : Font.Normal
                color: cell.modelData === column.chosen ? "white" : K.Palette.textPrimary
            }
        }
    }
}
