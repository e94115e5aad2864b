import QtQuick
import QtQuick.Controls.Basic as C
import Kestrand.Kit as K
import Kestrand.Lists

// One list: its name (renamed in place for the user's own lists), where it
// comes from, its entries with their search, and the way to add more.
Rectangle {
    id: view
    property string listID
    property date now: new Date()
    // An own list without a name starts its rename when shown, unless the
    // keyboard chose it in the panel and stays there.
    property bool namesOnShow: true
    color: K.Palette.pageBackground

    ListDetailModel {
        id: detail
        listID: view.listID
        lists: K.AppState.lists || []
        blocks: K.AppState.blocks || []
        now: view.now
        onListValueEdited: list => K.AppState.setList(list)
        onWantsNameFocusChanged: if (wantsNameFocus) nameField.forceActiveFocus()
    }
    Component.onCompleted: if (namesOnShow) detail.shown()
    // A rename still open when another list is selected ends here, and
    // goes to this view's own list.
    Component.onDestruction: detail.commitName()
    Timer {
        id: commitLater
        interval: 0
        onTriggered: {
            view.giveBackAfterRename = null
            detail.commitName()
        }
    }

    function openAddDialog() { K.AppState.listTakingEntries = view.listID }

    // Starts a rename; once Return keeps the name, `giveBack` (if any) puts
    // the keyboard where the rename was asked for, else it goes to the name.
    property var giveBackAfterRename: null
    function startRename(giveBack) {
        if (!detail.canRename) return
        view.giveBackAfterRename = giveBack || null
        detail.startNaming()
    }
    function keepName() { endRename(detail.commitName) }
    // Escape: the old name stays, and the keyboard goes back as after Return.
    function dropName() { endRename(detail.cancelNaming) }
    function endRename(end) {
        const giveBack = view.giveBackAfterRename
        view.giveBackAfterRename = null
        end()
        if (giveBack) giveBack()
        else nameBox.forceActiveFocus(Qt.OtherFocusReason)
    }

    // The entry rows in the order they show: the apps, then the websites.
    function entryRows() {
        const rows = []
        for (let i = 0; i < appRows.count; ++i) rows.push(appRows.itemAt(i))
        for (let i = 0; i < siteRows.count; ++i) rows.push(siteRows.itemAt(i))
        return rows.filter(row => row !== null)
    }
    // Runs a change after which the rows are made anew (an entry action, a
    // cleared search). When a row held the keyboard, it goes to the same
    // row if it still shows, else to the next, else to the previous, else to
    // the search box, or to the empty list's add button.
    function keepingRowFocus(change) {
        const before = entryRows()
        const held = before.findIndex(row => row.holdsKeyboard)
        const names = before.map(row => row.objectName)
        change()
        if (held < 0) return
        const rows = entryRows()
        const shown = name => rows.find(row => row.objectName === name)
        let target = shown(names[held])
        for (let i = held + 1; !target && i < names.length; ++i) target = shown(names[i])
        for (let i = held - 1; !target && i >= 0; --i) target = shown(names[i])
        if (target) target.forceActiveFocus(Qt.OtherFocusReason)
        else if (search.visible) search.field.forceActiveFocus(Qt.OtherFocusReason)
        else emptyAddButton.forceActiveFocus(Qt.OtherFocusReason)
    }

    // Scrolls the entries so that a row the keyboard reached shows whole.
    function reveal(item) {
        const flick = entries.contentItem
        const top = item.mapToItem(flick.contentItem, 0, 0).y - 4
        const bottom = top + item.height + 8
        if (top < flick.contentY) flick.contentY = Math.max(0, top)
        else if (bottom > flick.contentY + flick.height) flick.contentY = Math.min(bottom, flick.contentHeight) - flick.height
    }

    // Escape clears the search; the keyboard stays where it was (in the
    // search box, or on its row).
    Keys.onEscapePressed: event => {
        view.keepingRowFocus(() => detail.clearSearch())
        event.accepted = false
    }

    K.SectionHeader {
        id: header
        width: parent.width
        title: detail.list.name || ""
        actions: [
            Row {
                visible: detail.headerAction === "lockNote"
                spacing: 6
                K.Symbol { name: "lock.fill"; size: 11; color: K.Palette.textSecondary; anchors.verticalCenter: parent.verticalCenter }
                K.Label {
                    objectName: "lockNote"
                    text: detail.lockNote
                    size: 12.5
                    weight: Font.Medium
                    color: K.Palette.textSecondary
                    anchors.verticalCenter: parent.verticalCenter
                    HoverHandler { id: lockHover }
                    C.ToolTip.visible: lockHover.hovered
                    C.ToolTip.text: qsTr("A running block uses this list. You can change the list when the block ends.")
                }
            },
            K.FilledButton {
                objectName: "addEntriesButton"
                visible: detail.headerAction === "addButton"
                size: "small"
                text: qsTr("+ Add websites & apps")
                onClicked: view.openAddDialog()
            }
        ]
    }

    K.ReadableWidth {
        id: headerBlock
        anchors.top: header.bottom
        width: parent.width
        height: 56 + 44
        Row {
            x: 32
            y: 22
            spacing: 10
            K.ListAvatar {
                anchors.verticalCenter: parent.verticalCenter
                size: 56
                markSymbol: detail.list.markKind === "symbol" ? detail.list.markText : ""
                listColor: detail.list.color || "teal"
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
                Item {
                    id: nameBox
                    objectName: "listNameBox"
                    // As wide as the name, at least 320, at most what the
                    // header block leaves beside the avatar; a longer name
                    // ends in "…" (room for the pencil kept).
                    readonly property real widest: headerBlock.column.width - 2 * 32 - 56 - 10
                    width: Math.max(0, Math.min(Math.max(listNameLabel.implicitWidth + 22, 320) + 12, widest))
                    height: nameRow.implicitHeight + 4
                    // The name of an own list is a stop of the Tab chain:
                    // F2 (or Return or Space, as a click) starts the rename.
                    activeFocusOnTab: detail.canRename && !detail.isNamingList
                    Keys.onPressed: event => {
                        if (detail.isNamingList) return
                        if (event.key === Qt.Key_F2 || event.key === Qt.Key_Return || event.key === Qt.Key_Enter
                                || event.key === Qt.Key_Space) {
                            event.accepted = true
                            view.startRename(null)
                        }
                    }
                    K.FocusRing { cornerRadius: 7 }
                    Rectangle {
                        anchors.fill: parent
                        radius: 7
                        color: K.Palette.mutedFill
                        visible: !detail.isNamingList && nameHover.hovered && detail.canRename
                    }
                    HoverHandler { id: nameHover }
                    TapHandler {
                        enabled: !detail.isNamingList
                        onTapped: detail.startNaming()
                    }
                    Row {
                        id: nameRow
                        x: 6
                        y: 2
                        spacing: 8
                        visible: !detail.isNamingList
                        K.Label {
                            id: listNameLabel
                            objectName: "listName"
                            width: Math.max(0, Math.min(implicitWidth, nameBox.width - 12 - 22))
                            text: detail.list.name || ""
                            size: 25
                            weight: Font.Bold
                            elide: Text.ElideRight
                            maximumLineCount: 1
                        }
                        K.Symbol {
                            visible: nameHover.hovered && detail.canRename
                            anchors.verticalCenter: parent.verticalCenter
                            name: "pencil"
                            size: 14
                            color: K.Palette.textSecondary
                        }
                    }
                    K.TitleField {
                        id: nameField
                        objectName: "listNameField"
                        x: 6
                        y: 2
                        width: Math.min(420, nameBox.widest - 12)
                        visible: detail.isNamingList
                        size: 25
                        placeholderText: qsTr("Name your list")
                        text: detail.draftName
                        onTextEdited: detail.draftName = text
                        onAccepted: view.keepName()
                        Keys.onEscapePressed: event => {
                            event.accepted = true
                            view.dropName()
                        }
                        // Later, so that the click that took the focus lands first.
                        onActiveFocusChanged: if (!activeFocus) commitLater.restart()
                    }
                }
                K.Label {
                    objectName: "madeByLine"
                    x: 6
                    text: detail.madeByLine
                    size: 13
                    color: K.Palette.textSecondary
                }
            }
        }
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: K.Palette.divider }
    }

    SearchField {
        id: search
        objectName: "listSearch"
        visible: !detail.isEmpty
        anchors.top: headerBlock.bottom
        anchors.topMargin: 14
        x: Math.max(0, (parent.width - Math.min(860, parent.width)) / 2) + 32
        width: 300
        placeholder: qsTr("Search this list")
        text: detail.search
        onTextEdited: text => detail.search = text
    }

    C.ScrollView {
        id: entries
        objectName: "listEntries"
        visible: !detail.isEmpty
        anchors.top: search.bottom
        anchors.topMargin: 14
        anchors.bottom: parent.bottom
        width: parent.width
        contentWidth: availableWidth
        // With the padding below the last row, so its action's ring shows.
        contentHeight: entryColumn.implicitHeight + 28
        TapHandler { onTapped: search.field.focus = false }

        K.ReadableWidth {
            width: entries.availableWidth
            height: entryColumn.implicitHeight + 28
            Column {
                id: entryColumn
                x: 22
                y: 14
                width: parent.width - 44
                spacing: 2
                K.Label {
                    visible: detail.visibleApps.length > 0
                    leftPadding: 10
                    bottomPadding: 4
                    text: qsTr("Apps").toUpperCase()
                    size: 10
                    weight: Font.DemiBold
                    font.letterSpacing: 0.8
                    color: K.Palette.textTertiary
                }
                Repeater {
                    id: appRows
                    model: detail.visibleApps
                    delegate: EntryRow {
                        id: appEntry
                        required property var modelData
                        width: entryColumn.width
                        objectName: "appRow_" + modelData.bundleID
                        title: modelData.name
                        appPath: modelData.path
                        isEnabled: modelData.isEnabled
                        actionTitle: modelData.actionTitle
                        onAction: view.keepingRowFocus(() => detail.toggleOrRemoveApp(modelData.bundleID))
                        onHoldsKeyboardChanged: if (holdsKeyboard) view.reveal(appEntry)
                    }
                }
                K.Label {
                    visible: detail.visibleApps.length > 0 && detail.visibleSites.length > 0
                    leftPadding: 10
                    topPadding: 10
                    bottomPadding: 4
                    text: qsTr("Websites").toUpperCase()
                    size: 10
                    weight: Font.DemiBold
                    font.letterSpacing: 0.8
                    color: K.Palette.textTertiary
                }
                Repeater {
                    id: siteRows
                    model: detail.visibleSites
                    delegate: EntryRow {
                        id: siteEntry
                        required property var modelData
                        width: entryColumn.width
                        objectName: "siteRow_" + modelData.site
                        title: modelData.site
                        isEnabled: modelData.isEnabled
                        actionTitle: modelData.actionTitle
                        onAction: view.keepingRowFocus(() => detail.toggleOrRemoveSite(modelData.site))
                        onHoldsKeyboardChanged: if (holdsKeyboard) view.reveal(siteEntry)
                    }
                }
            }
        }
    }

    Column {
        objectName: "emptyList"
        visible: detail.isEmpty
        anchors.top: headerBlock.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        Item { width: 1; height: Math.max(0, (parent.height - emptyContent.implicitHeight) / 2 - 20) }
        Column {
            id: emptyContent
            anchors.horizontalCenter: parent.horizontalCenter
            K.EmptyStateIcon { anchors.horizontalCenter: parent.horizontalCenter; symbol: "globe" }
            Item { width: 1; height: 20 }
            K.Label { anchors.horizontalCenter: parent.horizontalCenter; text: qsTr("Nothing in this list yet"); size: 20; weight: Font.Bold }
            Item { width: 1; height: 7 }
            K.Label {
                anchors.horizontalCenter: parent.horizontalCenter
                text: detail.isLocked ? qsTr("You can add websites and apps when the block ends.")
                                      : qsTr("Add the websites and apps that this list blocks.")
                size: 13.5
                color: K.Palette.textSecondary
            }
            Item { width: 1; height: 22; visible: !detail.isLocked }
            K.FilledButton {
                id: emptyAddButton
                objectName: "emptyAddButton"
                visible: !detail.isLocked
                anchors.horizontalCenter: parent.horizontalCenter
                size: "medium"
                symbol: "plus"
                text: qsTr("Add websites & apps")
                onClicked: view.openAddDialog()
            }
        }
    }
}
