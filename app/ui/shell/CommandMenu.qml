import QtQuick
import QtQuick.Templates as T
import Kestrand.Kit as K
import Kestrand.Shell

// The app's menu commands (updates, support, diagnostics, quit) behind a
// small button, for desktops where the window is the only way in. Escape,
// or a command chosen, gives the keyboard back to the button.
K.HoverButton {
    id: button
    objectName: "commandMenuButton"
    width: 26
    height: 26
    cornerRadius: 7
    hoverFill: K.Palette.alpha(K.Palette.accentTint, 0.45)
    Accessible.name: qsTr("Commands")
    onClicked: menu.opened ? menu.close() : menu.open()

    K.Symbol { anchors.centerIn: parent; name: "ellipsis"; size: 14; color: K.Palette.icon }

    T.Popup {
        id: menu
        objectName: "commandMenu"
        y: button.height + 4
        x: button.width - width
        padding: 6
        focus: true
        closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
        // A close that leaves the keyboard on no control (Escape, or a
        // click on nothing that takes it) gives it back to the button.
        onClosed: {
            const focused = button.Window.activeFocusItem
            if (!focused || focused === button.Window.contentItem) button.forceActiveFocus(Qt.PopupFocusReason)
        }
        implicitWidth: 210
        implicitHeight: column.implicitHeight + 12
        background: Rectangle {
            radius: 10
            color: K.Palette.surface
            border.width: 1
            border.color: K.Palette.cardBorder
        }
        contentItem: Column {
            id: column
            Repeater {
                model: [
                    { name: "checkForUpdates", title: qsTr("Check for Updates…") },
                    { name: "emailSupport", title: qsTr("Email Support…") },
                    { name: "copyDiagnostics", title: qsTr("Copy Diagnostics") },
                    { name: "quit", title: qsTr("Quit Kestrand") }
                ]
                K.HoverButton {
                    required property var modelData
                    objectName: "command_" + modelData.name
                    // Without a support address no support mail is offered.
                    visible: modelData.name !== "emailSupport" || ShellCommands.canEmail
                    width: 198
                    height: 30
                    cornerRadius: 6
                    onClicked: {
                        menu.close()
                        // Before the command, so a notice it shows gives the
                        // keyboard back to the button when it closes.
                        button.forceActiveFocus(Qt.PopupFocusReason)
                        ShellCommands[modelData.name]()
                    }
                    K.Label {
                        x: 10
                        anchors.verticalCenter: parent.verticalCenter
                        text: modelData.title
                        size: 13
                    }
                }
            }
        }
    }
}
