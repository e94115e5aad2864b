import QtQuick
import Kestrand.Kit as K
import Kestrand.Shell

// What the tray panel shows: the tray panel screen (MenuBarPanel) from
// whichever module provides it, given the open and quit actions; a small
// stand-in with the same two buttons while no module provides it.
Item {
    id: content
    objectName: "trayPanelContent"
    readonly property Item panel: loader.item
    // The one state object, the same the main window reads.
    readonly property var state: K.AppState
    implicitWidth: loader.item ? loader.item.implicitWidth : 300
    implicitHeight: loader.item ? loader.item.implicitHeight : 120

    Rectangle { anchors.fill: parent; color: K.Palette.pageBackground }
    Loader {
        id: loader
        anchors.fill: parent
        focus: true
        readonly property string url: Screens.url("MenuBarPanel")
        source: url
        sourceComponent: url === "" ? placeholder : undefined
        // Assigned when the panel declares them as properties, connected
        // when it declares signals (which refuse the assignment; every
        // JavaScript function has a connect() here, so that tells nothing).
        onLoaded: {
            const actions = { openApp: () => ShellCommands.showMainWindow(), quit: () => ShellCommands.quit() }
            for (const name in actions) {
                if (!(name in item)) continue
                try {
                    item[name] = actions[name]
                } catch (notAProperty) {
                    item[name].connect(actions[name])
                }
            }
        }
    }

    Component {
        id: placeholder
        Item {
            implicitWidth: 300
            implicitHeight: 120
            Row {
                x: 16
                y: 16
                spacing: 8
                K.BrandMark { markHeight: 20 }
                K.Label { text: "Kestrand"; size: 14; weight: Font.DemiBold; anchors.verticalCenter: parent.verticalCenter }
            }
            K.HoverButton {
                objectName: "trayQuit"
                x: 10
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 18
                width: quitLabel.implicitWidth + 12
                height: 24
                cornerRadius: 6
                onClicked: ShellCommands.quit()
                K.Label { id: quitLabel; x: 6; anchors.verticalCenter: parent.verticalCenter; text: qsTr("Quit"); size: 12; color: K.Palette.textSecondary }
            }
            K.FilledButton {
                objectName: "trayOpenApp"
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 16
                size: "small"
                text: qsTr("Open Kestrand")
                onClicked: ShellCommands.showMainWindow()
            }
        }
    }
}
