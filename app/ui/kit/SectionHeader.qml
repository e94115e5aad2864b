import QtQuick
import Kestrand.Kit as K

// The header bar at the top of a screen: an optional back button, the
// title and the screen's actions. hasBack shows the back button, which
// emits back().
Item {
    id: header
    property string title
    property bool hasBack: false
    property alias actions: actionRow.data
    signal back()

    implicitHeight: 52
    height: 52

    K.HoverButton {
        id: backButton
        objectName: "sectionBackButton"
        visible: header.hasBack
        x: 24
        anchors.verticalCenter: parent.verticalCenter
        width: 26
        height: 26
        cornerRadius: 7
        hoverFill: K.Palette.hoverFill
        Accessible.name: qsTr("Back")
        onClicked: header.back()
        K.Symbol {
            anchors.centerIn: parent
            name: "chevron.left"
            size: 13
            color: K.Palette.icon
        }
    }
    K.Label {
        id: titleLabel
        objectName: "sectionTitle"
        x: header.hasBack ? backButton.x + backButton.width + 4 : 32
        anchors.verticalCenter: parent.verticalCenter
        // The row's spacing on both sides of the at-least-12-pt space.
        width: Math.max(0, actionRow.x - (4 + 12 + 4) - x)
        text: header.title
        size: 13
        weight: Font.DemiBold
        color: K.Palette.textLabel
        elide: Text.ElideRight
        maximumLineCount: 1
    }
    Row {
        id: actionRow
        objectName: "sectionActions"
        anchors.right: parent.right
        anchors.rightMargin: 32
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8
    }
    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: K.Palette.divider
    }
}
