import QtQuick
import Kestrand.Kit as K

// The coloured badge of a protection row: "ok", "alert" or "neutral".
Rectangle {
    property string title
    property string tone: "neutral"
    implicitWidth: badgeRow.implicitWidth + 18
    width: implicitWidth
    height: 22
    radius: 11
    color: tone === "ok" ? K.Palette.okFill : tone === "alert" ? K.Palette.alertFill : K.Palette.neutralFill

    Row {
        id: badgeRow
        anchors.centerIn: parent
        spacing: 6
        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: 6
            height: 6
            radius: 3
            color: parent.parent.tone === "ok" ? K.Palette.success : parent.parent.tone === "alert" ? K.Palette.accent : K.Palette.textTertiary
        }
        K.Label {
            text: parent.parent.title
            size: 12
            weight: Font.DemiBold
            color: parent.parent.tone === "ok" ? K.Palette.okText : parent.parent.tone === "alert" ? K.Palette.accent : K.Palette.textSecondary
        }
    }
}
