import QtQuick
import QtQuick.Controls.Basic as C
import Kestrand.Kit as K
import Kestrand.Lists

// The Lists section: every list on the left, the selected one on the right.
// A focus scope, so that the keyboard given to the screen goes on to the
// control in it that last had it (or was given it while a dialog showed).
FocusScope {
    id: view
    focus: true
    // The moment the locks are judged at: the screen's own one-second
    // clock moves it, so a block that ends while the screen shows frees
    // its lists. Tests stop the clock and set it by hand.
    property date now: new Date()
    property bool runsClock: true

    Timer {
        interval: 1000
        repeat: true
        running: view.runsClock && view.visible
        onTriggered: view.now = new Date()
    }

    ListsScreenModel {
        id: screen
        lists: K.AppState.lists || []
        blocks: K.AppState.blocks || []
        onListsEdited: K.AppState.lists = screen.editedListValues()
    }

    // Selects a list (as a click on its row does).
    function select(listID) { screen.selection = listID }

    // The rows are made anew when the selection moves: a row that held the
    // keyboard keeps it. Chosen by key, an own list without a name does not
    // take the keyboard into its rename.
    property bool namesOnShow: true
    function choose(listID, row) {
        const held = row.activeFocus
        view.namesOnShow = !(held && K.KeyboardUse.isActive)
        screen.selection = listID
        view.namesOnShow = true
        if (held) view.focusRow(listID)
    }
    function focusRow(listID) {
        for (const rows of [builtInRows, ownRows]) {
            for (let i = 0; i < rows.count; ++i) {
                const row = rows.itemAt(i)
                if (row && row.row.id === listID) {
                    row.forceActiveFocus(Qt.OtherFocusReason)
                    return
                }
            }
        }
    }
    // Scrolls the panel so that a row the keyboard reached shows whole.
    function revealRow(item) {
        const flick = panelScroll.contentItem
        const top = item.mapToItem(flick.contentItem, 0, 0).y - 4
        const bottom = top + item.height + 8
        if (top < flick.contentY) flick.contentY = Math.max(0, top)
        else if (bottom > flick.contentY + flick.height) flick.contentY = bottom - flick.height
    }
    // F2 on an own list's row: the rename starts in the detail, and Return
    // brings the keyboard back to the row.
    function renameFromRow(listID) {
        if (screen.selection !== listID) {
            view.namesOnShow = false
            screen.selection = listID
            view.namesOnShow = true
        }
        if (detailLoader.item) detailLoader.item.startRename(() => view.focusRow(listID))
    }

    function openRequested() {
        const id = K.AppState.listToOpen
        if (id && screen.openRequested(id)) K.AppState.listToOpen = ""
    }
    Component.onCompleted: openRequested()
    Connections {
        target: K.AppState
        function onListToOpenChanged() { view.openRequested() }
    }
    function askToDelete(list) {
        const q = screen.deleteQuestion(list.id)
        pendingDeletes[K.AppState.askConfirmation(q.title, q.message, q.confirmTitle, q.cancelTitle)] = list.id
    }
    property var pendingDeletes: ({})
    Connections {
        target: K.AppState
        function onConfirmationAccepted(id) {
            const listID = view.pendingDeletes[id]
            if (listID === undefined) return
            delete view.pendingDeletes[id]
            view.deleteKeepingFocus(listID)
        }
    }
    // Up and Down on a row: the row above or below it in the panel, the
    // built-in lists first; at either end the keyboard stays.
    function stepFromRow(row, step) {
        const rows = []
        for (let i = 0; i < builtInRows.count; ++i) if (builtInRows.itemAt(i)) rows.push(builtInRows.itemAt(i))
        const all = rows.concat(ownRowItems())
        const next = all[all.indexOf(row) + step]
        if (next) next.forceActiveFocus(Qt.TabFocusReason)
    }
    // The own lists' rows in their order.
    function ownRowItems() {
        const rows = []
        for (let i = 0; i < ownRows.count; ++i) if (ownRows.itemAt(i)) rows.push(ownRows.itemAt(i))
        return rows
    }
    // A deleted list's row hands the keyboard on to the next own list's
    // row, else the previous one, else the new-list button; it takes it
    // once the question has gone and the screen has the keyboard again.
    function deleteKeepingFocus(listID) {
        const names = ownRowItems().map(row => row.row.id)
        const at = names.indexOf(listID)
        if (!screen.deleteList(listID) || at < 0) return
        const rows = ownRowItems()
        const shown = id => rows.find(row => row.row.id === id)
        let target = null
        for (let i = at + 1; !target && i < names.length; ++i) target = shown(names[i])
        for (let i = at - 1; !target && i >= 0; --i) target = shown(names[i])
        if (!target) target = newListButton
        panelScroll.focus = true
        target.focus = true
        if (view.activeFocus) target.forceActiveFocus(Qt.OtherFocusReason)
    }

    Rectangle {
        id: panel
        objectName: "listsPanel"
        width: 245
        height: parent.height
        color: K.Palette.pageBackground
        Rectangle { anchors.right: parent.right; width: 1; height: parent.height; color: K.Palette.panelBorder }

        Item {
            id: panelHeader
            width: parent.width
            height: 52
            K.Label { x: 18; anchors.verticalCenter: parent.verticalCenter; text: qsTr("Lists"); size: 15; weight: Font.DemiBold }
            Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: K.Palette.divider }
        }
        C.ScrollView {
            id: panelScroll
            anchors.top: panelHeader.bottom
            anchors.bottom: parent.bottom
            width: parent.width - 1
            contentWidth: availableWidth
            // With the padding above and below the rows.
            contentHeight: panelColumn.implicitHeight + 28
            Column {
                id: panelColumn
                x: 10
                y: 14
                width: parent.width - 20
                spacing: 3
                K.GroupLabel { x: 8; height: 28; verticalAlignment: Text.AlignVCenter; text: qsTr("Kestrand") }
                Repeater {
                    id: builtInRows
                    model: screen.builtInLists
                    delegate: ListRow {
                        id: builtInRow
                        required property var modelData
                        width: parent.width
                        row: modelData
                        // On press: a rename that ends with this click redraws the rows.
                        onPressed: view.choose(modelData.id, builtInRow)
                        onActiveFocusChanged: if (activeFocus) view.revealRow(builtInRow)
                        onStepAsked: step => view.stepFromRow(builtInRow, step)
                    }
                }
                Item {
                    width: parent.width
                    height: 41
                    K.GroupLabel { x: 8; y: 13; height: 24; verticalAlignment: Text.AlignVCenter; text: qsTr("Yours") }
                    K.HoverButton {
                        id: newListButton
                        objectName: "newListButton"
                        anchors.right: parent.right
                        anchors.rightMargin: 2
                        y: 13
                        width: 24
                        height: 24
                        cornerRadius: 6
                        Accessible.name: qsTr("New list")
                        C.ToolTip.visible: hovered
                        C.ToolTip.text: qsTr("New list")
                        onClicked: screen.newList()
                        K.Symbol { anchors.centerIn: parent; name: "plus"; size: 12; color: K.Palette.icon }
                    }
                }
                Repeater {
                    id: ownRows
                    model: screen.ownLists
                    delegate: ListRow {
                        id: ownRow
                        required property var modelData
                        width: parent.width
                        row: modelData
                        // Judged again at every tick of the clock.
                        canDelete: { view.now; return screen.canDelete(modelData.id) }
                        hasMenu: true
                        // On press: a rename that ends with this click redraws the rows.
                        onPressed: view.choose(modelData.id, ownRow)
                        onActiveFocusChanged: if (activeFocus) view.revealRow(ownRow)
                        onStepAsked: step => view.stepFromRow(ownRow, step)
                        onDeleteAsked: view.askToDelete(modelData)
                        onRenameAsked: view.renameFromRow(modelData.id)
                    }
                }
            }
        }
    }

    Loader {
        id: detailLoader
        anchors.left: panel.right
        anchors.right: parent.right
        height: parent.height
        // A fresh detail for every selected list: its rename and search
        // belong to that list alone.
        property string shownID
        Component.onCompleted: shownID = screen.selection
        Connections {
            target: screen
            function onChanged() {
                if (detailLoader.shownID === screen.selection) return
                detailLoader.active = false
                detailLoader.shownID = screen.selection
                detailLoader.active = true
            }
        }
        sourceComponent: ListDetailView { listID: detailLoader.shownID; now: view.now; namesOnShow: view.namesOnShow }
    }
}
