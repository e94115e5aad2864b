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
    // The list as it was when the dialog opened (the window may hand it in
    // just after the dialog is made).
    onListChanged: if (list) adding.setListValue(list)
    Component.onCompleted: {
        if (list) adding.setListValue(list)
        adding.loadInstalledApps()
    }

    // The Add button listens to Command+Return on the websites tab, where
    // Return starts a new line, and to Return on the apps tab. Not while a
    // button of the dialog holds the keyboard: Return presses that button
    // (Cancel cancels, a tab opens), as everywhere on the desktop.
    readonly property bool buttonHoldsKeyboard: cancelButton.activeFocus || addButton.activeFocus
                                                || websitesTab.activeFocus || appsTab.activeFocus
    Shortcut {
        sequences: adding.tab === "websites" ? ["Ctrl+Return", "Ctrl+Enter"] : ["Return", "Enter"]
        enabled: adding.canAdd && !dialog.buttonHoldsKeyboard
        onActivated: adding.add()
    }
    // Return or Enter, with or without Ctrl, on a focused button presses it.
    function isReturn(event) { return event.key === Qt.Key_Return || event.key === Qt.Key_Enter }

    K.DialogTitle { objectName: "addTitle"; text: adding.title }
    Item { width: 1; height: 4 - 9 + 4 }
    Item {
        width: parent.width
        height: tabRow.implicitHeight
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: K.Palette.divider }
        Row {
            id: tabRow
            spacing: 20
            Keys.onPressed: event => {
                if (!dialog.isReturn(event)) return
                event.accepted = true
                if (websitesTab.activeFocus) websitesTab.select()
                else if (appsTab.activeFocus) appsTab.select()
            }
            TabButton {
                id: websitesTab
                objectName: "websitesTab"
                title: qsTr("Websites")
                count: adding.newAddressCount
                isSelected: adding.tab === "websites"
                onSelect: adding.tab = "websites"
            }
            TabButton {
                id: appsTab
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
        Keys.onPressed: event => {
            if (!dialog.isReturn(event)) return
            event.accepted = true
            if (cancelButton.activeFocus) dialog.cancel()
            else if (addButton.activeFocus && adding.canAdd) adding.add()
        }
        K.OutlineButton {
            id: cancelButton
            objectName: "addCancelButton"
            text: qsTr("Cancel")
            onClicked: dialog.cancel()
        }
        K.FilledButton {
            id: addButton
            objectName: "addButton"
            text: adding.addButtonTitle
            enabled: adding.canAdd
            onClicked: adding.add()
        }
    }
}
