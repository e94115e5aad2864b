import QtQuick
import Kestrand.Kit as K

// One part of the protection card: title, badge, message and a Fix button
// when the user can do something.
Item {
    id: row
    property string title
    property var status: ({})
    signal fix()
    width: parent ? parent.width : 0
    implicitHeight: texts.implicitHeight + 32
    height: implicitHeight

    Column {
        id: texts
        x: 20
        y: 16
        width: row.width - 40 - (fixButton.visible ? fixButton.width + 16 : 0)
        spacing: 6
        Row {
            spacing: 10
            K.Label { anchors.verticalCenter: parent.verticalCenter; text: row.title; size: 14.5; weight: Font.DemiBold }
            StatusBadge {
                objectName: row.objectName + "Badge"
                anchors.verticalCenter: parent.verticalCenter
                title: row.status.badge || ""
                tone: row.status.tone || "neutral"
            }
        }
        K.Label {
            objectName: row.objectName + "Message"
            width: parent.width
            text: row.status.message || ""
            size: 12.5
            color: K.Palette.textSecondary
            wrapMode: Text.WordWrap
        }
    }
    K.FilledButton {
        id: fixButton
        objectName: row.objectName + "Fix"
        visible: row.status.fix === true
        enabled: row.status.busy !== true
        anchors.right: parent.right
        anchors.rightMargin: 20
        anchors.verticalCenter: parent.verticalCenter
        size: "small"
        text: qsTr("Fix")
        onClicked: row.fix()
    }
}
