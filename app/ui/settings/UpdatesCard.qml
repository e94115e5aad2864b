import QtQuick
import Kestrand.Kit as K

// The app's version, the automatic-check setting and the last check; the
// system's package manager installs the updates.
SettingsCard {
    id: card
    property var model: null

    SettingsRow {
        title: qsTr("Version")
        trailing: [
            K.TabularLabel {
                objectName: "versionText"
                text: card.model ? card.model.versionText : ""
                size: 13.5
                color: K.Palette.textSecondary
            }
        ]
    }
    SettingsDivider {}
    SettingsToggleRow {
        switchName: "automaticChecksSwitch"
        title: qsTr("Check for updates automatically")
        isOn: card.model !== null && card.model.automaticChecks
        onToggled: on => card.model.setAutomaticChecks(on)
    }
    SettingsDivider {}
    SettingsRow {
        objectName: "lastCheckRow"
        title: card.model ? card.model.lastCheckText : ""
        detail: card.model ? card.model.updatesNote : ""
    }
}
