import QtQuick
import Kestrand.Kit as K

// The soft/hard badge of a schedule card.
Rectangle {
    property bool hard: false
    implicitWidth: badgeRow.implicitWidth + 16
    width: implicitWidth
    height: 22
    radius: 11
    color: hard ? K.Palette.hardBadgeFill : K.Palette.softBadgeFill

    Row {
        id: badgeRow
        anchors.centerIn: parent
        spacing: 5
        K.Symbol {
            anchors.verticalCenter: parent.verticalCenter
            name: parent.parent.hard ? "lock.fill" : "lock.open.fill"
            size: 10
            color: parent.parent.hard ? K.Palette.hardBadgeText : K.Palette.accentText
        }
        K.Label {
            text: parent.parent.hard ? qsTr("Hard") : qsTr("Soft")
            size: 11.5
            weight: Font.DemiBold
            color: parent.parent.hard ? K.Palette.hardBadgeText : K.Palette.accentText
        }
    }
}
