import QtQuick
import Kestrand.Kit as K
import Kestrand.Lists

// Adds typed or pasted websites and installed apps to one list. It hands
// what was picked to `add` once and leaves the list itself alone.
K.DialogCard {
    id: dialog
    property var list
    signal add(var hosts, var apps)
    readonly property alias model: adding

    cardWidth: 490

    AddToListModel {
        id: adding
        onAddValuesWanted: (hosts, apps) => dialog.add(hosts, apps)
    }
    Component.onCompleted: {
        adding.setListValue(dialog.list)
        adding.loadInstalledApps()
    }

    // The Add button listens to Command+Return on the websites tab, where
    // Return starts a new line, and to Return on the apps tab.
    Shortcut {
        sequences: adding.tab === "websites" ? ["Ctrl+Return", "Ctrl+Enter"] : ["Return", "Enter"]
        enabled: adding.canAdd
        onActivated: adding.add()
    }

    K.DialogTitle { objectName: "addTitle"; text: adding.title }
    Item { width: 1; height: 4 - 9 + 4 }
    Item {
        width: parent.width
        height: tabRow.implicitHeight
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: K.Palette.divider }
        Row {
            id: tabRow
            spacing: 20
            TabButton {
                objectName: "websitesTab"
                title: qsTr("Websites")
                count: adding.newAddressCount
                isSelected: adding.tab === "websites"
                onSelect: adding.tab = "websites"
            }
            TabButton {
                objectName: "appsTab"
                title: qsTr("Apps")
                count: adding.chosenAppCount
                isSelected: adding.tab === "apps"
                onSelect: adding.tab = "apps"
            }
        }
    }
    Item {
        width: parent.width
        height: 360 - 3
        Loader {
            anchors.fill: parent
            sourceComponent: adding.tab === "websites" ? websitesPane : appsPane
        }
        Component {
            id: websitesPane
            WebsitesPane {
                text: adding.text
                summaryText: adding.websitesSummary
                summaryIsAccent: adding.summaryIsAccent
                onTextEdited: text => adding.text = text
            }
        }
        Component {
            id: appsPane
            AppsPane { model: adding }
        }
    }
    Row {
        anchors.right: parent.right
        spacing: 10
        K.OutlineButton {
            objectName: "addCancelButton"
            text: qsTr("Cancel")
            onClicked: dialog.cancel()
        }
        K.FilledButton {
            objectName: "addButton"
            text: adding.addButtonTitle
            enabled: adding.canAdd
            onClicked: adding.add()
        }
    }
}
