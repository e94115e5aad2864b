import QtQuick
import QtQuick.Controls.Basic as C
import Kestrand.Kit as K
import Kestrand.Shell

// The main window's left column: logo, one link per section, and the
// protection status at the bottom, which leads to Settings.
Rectangle {
    id: sidebar
    property string selection: "blocks"
    // The app core's protection level (its value or its word).
    property var protectionLevel: "checking"
    signal select(string item)

    width: 230
    color: K.Palette.sidebarBackground

    Column {
        width: parent.width
        Item {
            width: parent.width
            height: 52
            // Where the window buttons float on other desktops: here the
            // app's commands, so they stay reachable without a tray.
            CommandMenu {
                anchors.right: parent.right
                anchors.rightMargin: 10
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        Item {
            width: parent.width
            height: 9 + logo.height + 28
            K.BrandLogo {
                id: logo
                x: 15
                y: 9
                width: parent.width - 30
            }
        }
        Column {
            x: 10
            width: parent.width - 20
            spacing: 4
            Repeater {
                model: SidebarTexts.items
                SidebarLink {
                    required property var modelData
                    objectName: "sidebarLink_" + modelData.raw
                    width: parent.width
                    title: modelData.title
                    symbol: modelData.symbol
                    isSelected: sidebar.selection === modelData.raw
                    onClicked: sidebar.select(modelData.raw)
                }
            }
        }
    }

    K.HoverButton {
        id: footer
        objectName: "protectionFooter"
        readonly property var line: SidebarTexts.footer(sidebar.protectionLevel)
        x: 10
        width: parent.width - 20
        height: 24
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 12
        cornerRadius: 6
        hoverFill: K.Palette.alpha(K.Palette.accentTint, 0.45)
        Accessible.name: line.text
        onClicked: sidebar.select("settings")
        C.ToolTip.visible: hovered
        C.ToolTip.delay: 700
        C.ToolTip.text: qsTr("Open the protection status in Settings")

        Rectangle {
            objectName: "protectionFooterDot"
            x: 5
            anchors.verticalCenter: parent.verticalCenter
            width: 6
            height: 6
            radius: 3
            color: K.Palette[footer.line.dotColor]
        }
        K.Label {
            objectName: "protectionFooterText"
            x: 5 + 6 + 6
            width: parent.width - x - 5
            anchors.verticalCenter: parent.verticalCenter
            text: footer.line.text
            size: 11
            color: K.Palette[footer.line.textColor]
            elide: Text.ElideRight
            maximumLineCount: 1
        }
    }

    Rectangle {
        anchors.right: parent.right
        width: 1
        height: parent.height
        color: K.Palette.sidebarBorder
    }
}
