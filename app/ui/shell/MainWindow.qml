import QtQuick
import Kestrand.Kit as K
import Kestrand.Shell

// The main window: at least 1000 × 640; closing it hides it and the app
// keeps running in the tray, with the window's state kept for the next show.
Window {
    id: window
    objectName: "mainWindow"
    property alias content: content

    title: "Kestrand"
    width: 1000
    height: 640
    minimumWidth: 1000
    minimumHeight: 640
    color: K.Palette.pageBackground

    onClosing: close => {
        close.accepted = false
        ShellCommands.hideMainWindow()
    }

    Shortcut {
        sequences: [StandardKey.Close]
        onActivated: ShellCommands.hideMainWindow()
    }

    ContentView {
        id: content
        anchors.fill: parent
    }
}
