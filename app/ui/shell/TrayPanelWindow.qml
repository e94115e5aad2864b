import QtQuick
import Kestrand.Kit as K
import Kestrand.Shell

// The frameless panel that opens beside the tray icon; it hides when it
// loses focus or on Escape, as a menu would.
Window {
    id: panel
    objectName: "trayPanel"
    flags: Qt.Tool | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint
    width: Math.max(300, content.implicitWidth)
    height: Math.max(120, content.implicitHeight)
    color: K.Palette.pageBackground

    onActiveChanged: if (!active) ShellCommands.trayPanelLostFocus()

    TrayPanelContent {
        id: content
        anchors.fill: parent
        focus: true
    }
    Shortcut { sequence: "Escape"; onActivated: ShellCommands.hideTrayPanel() }
}
