import QtQuick
import Kestrand.Kit as K
import Kestrand.Schedules

// One column of the time picker. When first shown it centres the chosen
// value; later picks do not scroll it.
ListView {
    id: column
    property var values: []
    property int chosen: 0
    signal choose(int value)

    clip: true
    spacing: 1
    model: values
    boundsBehavior: Flickable.StopAtBounds
    // Called when the picker opens; a minute that is no multiple of five
    // matches no cell and leaves the column where it is.
    function centreChosen() {
        const at = values.indexOf(chosen)
        if (at >= 0) positionViewAtIndex(at, ListView.Center)
    }
    delegate: K.HoverButton {
        required property var modelData
        objectName: column.objectName + "_" + modelData
        width: column.width
        height: 28
        cornerRadius: 7
        onClicked: column.choose(modelData)
        Rectangle {
            width: column.width
            height: 28
            radius: 7
            color: modelData === column.chosen ? K.Palette.accent : "transparent"
            K.TabularLabel {
                anchors.centerIn: parent
                text: Times.cellText(modelData)
                size: 13.5
                weight: modelData === column.chosen ? Font.DemiBold : Font.Normal
                color: modelData === column.chosen ? "white" : K.Palette.textPrimary
            }
        }
    }
}
