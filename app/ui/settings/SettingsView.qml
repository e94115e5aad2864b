import QtQuick
import QtQuick.Controls.Basic as C
import Kestrand.Kit as K
import Kestrand.Settings

// The Settings section: protection status, the hard-lock release while it
// matters, and the general and update settings.
Rectangle {
    id: view
    property alias model: screen
    color: K.Palette.pageBackground

    SettingsScreenModel { id: screen }

    K.SectionHeader {
        id: header
        width: parent.width
        title: qsTr("Settings")
    }
    C.ScrollView {
        id: scroll
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        contentWidth: availableWidth

        Column {
            // A band of at most 860 centred in the area; the column sits at
            // its leading edge, at most 600 wide.
            x: Math.max(0, (scroll.availableWidth - Math.min(860, scroll.availableWidth)) / 2) + 32
            y: 30
            width: Math.min(600, Math.min(860, scroll.availableWidth) - 64)
            spacing: 28
            bottomPadding: 30

            SettingsSection {
                width: parent.width
                title: qsTr("Protection status")
                ProtectionStatusCard { objectName: "protectionCard"; width: parent.width; model: screen }
            }
            SettingsSection {
                objectName: "hardLocksSection"
                visible: screen.showsHardLocks
                width: parent.width
                title: qsTr("Hard locks")
                HardLockReleaseCard {
                    width: parent.width
                    release: screen.release
                    busy: screen.releaseBusy
                    onAct: action => screen.act(action)
                }
            }
            SettingsSection {
                width: parent.width
                title: qsTr("General")
                GeneralCard { width: parent.width; model: screen }
            }
            SettingsSection {
                width: parent.width
                title: qsTr("Updates")
                UpdatesCard { width: parent.width; model: screen }
            }
        }
    }
}
