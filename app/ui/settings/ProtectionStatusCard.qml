import QtQuick
import Kestrand.Kit as K

// Whether blocking works: a header by the overall level, then one row for
// the filter and one for the background service.
SettingsCard {
    id: card
    property var model: null
    readonly property bool alerting: model !== null && model.alerting
    border: alerting ? K.Palette.alertBorder : K.Palette.cardBorder

    Rectangle {
        width: card.width
        height: header.implicitHeight + 36
        color: card.alerting ? K.Palette.alertFill : "transparent"
        radius: 14
        Rectangle {  // square lower corners under the rounded top
            anchors.bottom: parent.bottom
            width: parent.width
            height: 14
            color: parent.color
        }
        Row {
            id: header
            x: 20
            y: 18
            width: parent.width - 40
            spacing: 14
            Rectangle {
                width: 38
                height: 38
                radius: 19
                color: !card.model ? K.Palette.textTertiary
                     : card.model.circle === "accent" ? K.Palette.accent
                     : card.model.circle === "success" ? K.Palette.success : K.Palette.textTertiary
                K.Symbol { anchors.centerIn: parent; name: "shield.fill"; size: 15; color: "white" }
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 52
                spacing: 3
                K.Label {
                    objectName: "protectionTitle"
                    text: card.model ? card.model.headerTitle : ""
                    size: 17
                    weight: Font.Bold
                    color: card.alerting ? K.Palette.accent : K.Palette.textPrimary
                }
                K.Label {
                    width: parent.width
                    text: card.model ? card.model.headerText : ""
                    size: 13
                    color: K.Palette.textLabel
                    wrapMode: Text.WordWrap
                }
            }
        }
    }
    Rectangle { width: card.width; height: 1; color: card.alerting ? K.Palette.alertBorder : K.Palette.subtleDivider }
    StatusRow {
        objectName: "filterRow"
        title: qsTr("Network filter")
        status: card.model ? card.model.filterRow : ({})
        onFix: card.model.fixFilter()
    }
    SettingsDivider {}
    StatusRow {
        objectName: "serviceRow"
        title: qsTr("Background service")
        status: card.model ? card.model.serviceRow : ({})
        onFix: card.model.fixService()
    }
}
