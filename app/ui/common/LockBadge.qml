import QtQuick
import Kestrand.Kit as K
import Kestrand.Common

// "Soft lock" or "Hard lock" on a capsule.
Rectangle {
    id: badge
    property string lock: "soft"
    readonly property bool isHard: lock === "hard"
    readonly property color tint: isHard ? K.Palette.hardBadgeText : K.Palette.accent

    implicitWidth: row.implicitWidth + 20
    implicitHeight: 24
    width: implicitWidth
    height: 24
    radius: 12
    color: isHard ? K.Palette.hardBadgeFill : K.Palette.softBadgeFill

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 5
        K.Symbol { name: badge.isHard ? "lock.fill" : "lock.open.fill"; size: 10; color: badge.tint; anchors.verticalCenter: parent.verticalCenter }
        K.Label {
            text: CommonTexts.lockText(badge.lock)
            size: 12
            weight: Font.DemiBold
            color: badge.tint
            anchors.verticalCenter: parent.verticalCenter
        }
    }
}
