import QtQuick
import QtQuick.Controls.Basic as C
import Kestrand.Kit as K

// The Schedules screen without schedules: a new schedule from scratch or
// from one of the three templates.
C.ScrollView {
    id: empty
    property var templates: []
    signal choose(int index)
    signal newSchedule()

    contentWidth: availableWidth

    Item {
        width: empty.availableWidth
        height: Math.max(empty.availableHeight, column.implicitHeight + 72)

        Column {
            id: column
            width: Math.min(580, parent.width - 64)
            anchors.centerIn: parent

            K.EmptyStateIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                symbol: "calendar"
            }
            Item { width: 1; height: 20 }
            K.Label {
                anchors.horizontalCenter: parent.horizontalCenter
                text: qsTr("Block on autopilot")
                size: 20
                weight: Font.Bold
            }
            Item { width: 1; height: 7 }
            K.Label {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: qsTr("Pick days and hours once. Kestrand starts and ends the block for you.")
                size: 13.5
                color: K.Palette.textSecondary
            }
            Item { width: 1; height: 22 }
            K.FilledButton {
                objectName: "emptyNewScheduleButton"
                anchors.horizontalCenter: parent.horizontalCenter
                size: "medium"
                symbol: "plus"
                text: qsTr("New schedule")
                onClicked: empty.newSchedule()
            }
            Item { width: 1; height: 32 }
            K.Label {
                anchors.horizontalCenter: parent.horizontalCenter
                text: qsTr("or start from a template")
                size: 12.5
                color: K.Palette.textSecondary
            }
            Item { width: 1; height: 12 }
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 10
                Repeater {
                    model: empty.templates
                    delegate: TemplateCard {
                        required property var modelData
                        objectName: "templateCard_" + modelData.index
                        width: (column.width - 20) / 3
                        template: modelData
                        onClicked: empty.choose(modelData.index)
                    }
                }
            }
        }
    }
}
