import QtQuick
import Kestrand.Kit as K
import Kestrand.Common

// A Settings row with a switch, and an optional button before it.
SettingsRow {
    id: row
    property bool isOn: false
    property string actionTitle
    property string switchName: "settingsSwitch"
    signal toggled(bool on)
    signal action()

    trailing: [
        K.OutlineButton {
            visible: row.actionTitle !== ""
            objectName: row.switchName + "Action"
            size: "medium"
            text: row.actionTitle
            onClicked: row.action()
        },
        OnOffSwitch {
            objectName: row.switchName
            anchors.verticalCenter: parent ? parent.verticalCenter : undefined
            isOn: row.isOn
            Accessible.name: row.title
            onFlip: on => row.toggled(on)
        }
    ]
}
