import QtQuick
import Kestrand.Kit as K
import Kestrand.Shell

// The frameless panel that opens beside the tray icon. Its content is the
// tray panel screen (MenuBarPanel) from whichever module provides it; it
// hides when it loses focus, as a menu would.
Window {
    id: panel
    objectName: "trayPanel"
    flags: Qt.Tool | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint
    width: Math.max(300, loader.item ? loader.item.implicitWidth : 300)
    height: Math.max(120, loader.item ? loader.item.implicitHeight : 160)
    color: K.Palette.pageBackground

    onActiveChanged: if (!active) ShellCommands.hideTrayPanel()

    Loader {
        id: loader
        anchors.fill: parent
        focus: true
        readonly property string url: Screens.url("MenuBarPanel")
        source: url
        sourceComponent: url === "" ? placeholder : undefined
        onLoaded: {
            if (item.hasOwnProperty("openApp")) item.openApp = function () { ShellCommands.showMainWindow() }
            if (item.hasOwnProperty("quit")) item.quit = function () { ShellCommands.quit() }
        }
    }
    Shortcut { sequence: "Escape"; onActivated: ShellCommands.hideTrayPanel() }

    Component {
        id: placeholder
        Item {
            implicitWidth: 300
            implicitHeight: 120
            Row {
                x: 16; y: 16
                spacing: 8
                K.BrandMark { markHeight: 20 }
                K.Label { text: "Kestrand"; size: 14; weight: Font.DemiBold; anchors.verticalCenter: parent.verticalCenter }
            }
            K.OutlineButton {
                objectName: "trayQuit"
                x: 16
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 16
                size: "small"
                text: qsTr("Quit")
                onClicked: ShellCommands.quit()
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
