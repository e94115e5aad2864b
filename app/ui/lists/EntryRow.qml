import QtQuick
import Kestrand.Kit as K
import Kestrand.Lists

// A website or app of a list with its one action, shown under the pointer
// or while the row holds the keyboard; a switched-off entry is greyed.
Rectangle {
    id: row
    property string title
    property string appPath: ""
    property bool isEnabled: true
    property string actionTitle: ""
    signal action()

    // A row with an action is a stop of the Tab chain, so the keyboard
    // finds its action; its next Tab goes to the action.
    readonly property bool holdsKeyboard: row.activeFocus || actionButton.activeFocus
    readonly property bool showsAction: hover.hovered || holdsKeyboard
    activeFocusOnTab: actionTitle !== ""

    implicitHeight: 40
    radius: 8
    color: hover.hovered ? K.Palette.hoverFill : "transparent"
    HoverHandler { id: hover }
    K.FocusRing { cornerRadius: row.radius }

    Row {
        x: 10
        height: parent.height
        spacing: 12
        opacity: row.isEnabled ? 1 : 0.45
        K.SiteAvatar { visible: row.appPath === ""; size: 22; anchors.verticalCenter: parent.verticalCenter }
        K.AppIcon { visible: row.appPath !== ""; path: row.appPath; size: 22; anchors.verticalCenter: parent.verticalCenter }
        // A long host or name ends in "…" before the action's place (kept
        // free also while the action is hidden, so nothing jumps).
        K.Label {
            objectName: row.objectName + "_title"
            width: (row.actionTitle !== "" ? actionButton.x - 12 : row.width - 10) - parent.x - 22 - parent.spacing
            text: row.title
            size: 13.5
            elide: Text.ElideRight
            maximumLineCount: 1
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    K.HoverButton {
        id: actionButton
        objectName: row.objectName + "_action"
        visible: row.actionTitle !== ""
        // Unseen until the pointer is over the row or the row holds the
        // keyboard, and then also out of reach: no focus, no key and no
        // click acts on a button not shown.
        enabled: row.showsAction
        opacity: row.showsAction ? (row.isEnabled ? 1 : 0.45) : 0
        anchors.right: parent.right
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        width: actionLabel.implicitWidth + 18
        height: 24
        cornerRadius: 6
        onClicked: row.action()
        K.Label {
            id: actionLabel
            objectName: row.objectName + "_actionTitle"
            anchors.centerIn: parent
            text: row.actionTitle
            size: 12
            weight: Font.Medium
            color: K.Palette.accent
        }
        // Shown (by the hover or the keyboard) or moved under the pointer
        // as rows go and come, the action stays inert a moment: the row that
        // closed up under a double click's second half, or the action the
        // pointer's arrival just showed, acts on nothing yet.
        K.CommitGate { objectName: row.objectName + "_guard" }
    }
}
