import QtQuick
import Kestrand.Kit as K

// Appearance, the login item and the schedule notifications.
SettingsCard {
    id: card
    property var model: null

    SettingsRow {
        title: qsTr("Appearance")
        trailing: [ AppearancePicker {} ]
    }
    SettingsDivider {}
    SettingsToggleRow {
        switchName: "loginSwitch"
        title: qsTr("Launch at login")
        detail: card.model ? card.model.loginItemDetail : ""
        isOn: card.model !== null && card.model.loginItemOn
        onToggled: on => card.model.setLoginItemOn(on)
    }
    SettingsDivider {}
    SettingsToggleRow {
        switchName: "notifySwitch"
        title: qsTr("Notify when a schedule starts and ends")
        detail: card.model ? card.model.notificationsDetail : ""
        isOn: card.model !== null && card.model.notificationsOn
        onToggled: on => card.model.setNotificationsOn(on)
    }
}
