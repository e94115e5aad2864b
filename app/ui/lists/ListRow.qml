import QtQuick
import QtQuick.Controls.Basic as C
import Kestrand.Kit as K
import Kestrand.Lists

// One list in the panel; the user's own lists offer "Delete…" on a right click.
K.HoverButton {
    id: rowButton
    property var row
    property bool hasMenu: false
    property bool canDelete: false
    signal deleteAsked()
    signal renameAsked()
    // Up or Down: the keyboard goes to the row above or below (the panel
    // follows it), never scrolling the row it rests on out of sight.
    signal stepAsked(int step)

    objectName: "listRow_" + (row ? row.id : "")
    implicitHeight: 48
    cornerRadius: 8
    hoverFill: row && row.isSelected ? K.Palette.selectedFill : K.Palette.hoverFill

    Rectangle {
        anchors.fill: parent
        radius: 8
        color: K.Palette.selectedFill
        visible: rowButton.row ? rowButton.row.isSelected === true : false
    }
    Row {
        x: 8
        width: rowButton.width - 2 * 8
        height: rowButton.height
        spacing: 11
        K.ListAvatar {
            id: avatar
            anchors.verticalCenter: parent.verticalCenter
            size: 32
            markSymbol: rowButton.row && rowButton.row.markKind === "symbol" ? rowButton.row.markText : ""
            listColor: rowButton.row ? rowButton.row.color : "teal"
        }
        // A long name ends in "…" inside the row.
        Column {
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - avatar.width - parent.spacing
            spacing: 2
            K.Label {
                objectName: rowButton.objectName + "_name"
                width: parent.width
                text: rowButton.row ? rowButton.row.name : ""
                size: 13.5
                weight: Font.DemiBold
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            K.Label {
                width: parent.width
                text: rowButton.row ? rowButton.row.countsLine : ""
                size: 11.5
                color: K.Palette.textSecondary
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }
    }
    TapHandler {
        acceptedButtons: Qt.RightButton
        enabled: rowButton.hasMenu
        onTapped: menu.popup()
    }
    // The keyboard's way to the menu (the Menu key, Shift+F10) and to the
    // rename (F2), for the user's own lists.
    Keys.onPressed: event => {
        if ((event.key === Qt.Key_Up || event.key === Qt.Key_Down) && event.modifiers === Qt.NoModifier) {
            event.accepted = true
            rowButton.stepAsked(event.key === Qt.Key_Down ? 1 : -1)
            return
        }
        if (!rowButton.hasMenu) return
        if (event.key === Qt.Key_Menu || (event.key === Qt.Key_F10 && event.modifiers & Qt.ShiftModifier)) {
            event.accepted = true
            menu.popup(rowButton, 8, rowButton.height)
        } else if (event.key === Qt.Key_F2) {
            event.accepted = true
            rowButton.renameAsked()
        }
    }
    C.Menu {
        id: menu
        // Closed without a choice, or with one that opened nothing that took
        // the keyboard: the keyboard comes back to the row.
        onClosed: {
            let inMenu = false
            const focused = rowButton.Window.activeFocusItem
            for (let item = focused; item && !inMenu; item = item.parent) inMenu = item === menu.contentItem
            if (!focused || focused === rowButton.Window.contentItem || inMenu) rowButton.forceActiveFocus(Qt.PopupFocusReason)
        }
        C.MenuItem {
            objectName: "deleteListItem"
            text: qsTr("Delete…")
            enabled: rowButton.canDelete
            // Not chosen by the press or click that opened the menu.
            K.CommitGate { objectName: "deleteListGate" }
            // The row holds the keyboard while the question shows, so the
            // answer "Keep list" gives it back to the row.
            onTriggered: {
                rowButton.forceActiveFocus(Qt.PopupFocusReason)
                rowButton.deleteAsked()
            }
        }
    }
}
