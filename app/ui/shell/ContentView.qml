import QtQuick
import Kestrand.Kit as K
import Kestrand.Shell

// The main window's content: the sidebar beside the detail column, the
// status strip under the detail (not on Settings), and the dialog layers
// over everything (add-to-list under confirmation under setup, and a
// command's notice on top).
//
// Screens come from their own modules by file name (Screens.url()), so a
// screen folder only adds its file; until then a placeholder stands there.
// What the shell hands each one (set when the item has the property):
//   BlocksView, SchedulesView: openSection = function (section word)
//   ListsView, SettingsView: nothing
//   AddToListDialog: list (the list value); signals add(sites, apps), cancel()
//   SetupDialog: daemonAction(action), filterAction(action), checkAgain();
//                signal close()
//   DaemonStatusBanner, FilterStatusBanner: showDetails(), perform(action)
//   MenuBarPanel (TrayPanelContent): openApp(), quit()
// Screens read K.AppState themselves; each screen runs its own clock.
Rectangle {
    id: root
    objectName: "contentView"
    property string selection: "blocks"
    readonly property Item currentScreen: detail.item
    readonly property var state: K.AppState
    // The last question shown, kept while its dialog fades out.
    property var shownConfirmation: null

    color: K.Palette.pageBackground

    readonly property var screenNames: ({
        blocks: "BlocksView", lists: "ListsView", schedules: "SchedulesView", settings: "SettingsView"
    })

    // Hands a screen one of the shell's actions: connected when the screen
    // declares it as a signal, assigned when it declares a property.
    function hand(item, name, action) {
        if (!item || !(name in item)) return
        // Every JavaScript function has a connect() here, so a signal is told
        // from a property by the assignment it refuses.
        try {
            item[name] = action
        } catch (notAProperty) {
            item[name].connect(action)
        }
    }

    function openSection(item) {
        if (screenNames[item] !== undefined) selection = item
    }

    // The setup actions, shared by the banners and the setup dialog. On
    // this system there is no settings pane to open: the fix is the
    // install or activation ("turnOn"), or the filter's restart ("restart").
    function daemonAction(action) {
        state.daemon.install()
    }
    function filterAction(action) {
        if (action === "restart") state.filter.restart()
        else state.filter.activate()
    }
    function checkAgain() {
        state.daemon.refresh()
        state.filter.refresh()
    }

    // The topmost dialog that shows takes the keyboard; without one, the
    // screen has it back. Runs whenever a layer comes or goes.
    function focusTopDialog() {
        const opener = root.returningFocus
        root.returningFocus = null
        for (const layer of [noticeLayer, setupLayer, confirmationLayer, addToListLayer]) {
            if (layer.shown) {
                // A dialog closed over this one gives the keyboard back to
                // the control in it that opened it.
                if (opener && layer.dialog && root.holds(layer.dialog, opener) && root.canFocus(opener)) {
                    opener.forceActiveFocus()
                } else if (layer.dialog) {
                    layer.dialog.forceActiveFocus()
                }
                return
            }
        }
        if (opener && root.canFocus(opener)) {
            opener.forceActiveFocus()
        } else {
            // The screen's own choice stands; where it rests on no control
            // (a view, a loader, a control that went or waits disabled), the
            // screen's first control takes the keyboard.
            detail.forceActiveFocus()
            if (K.KeyboardFocus.isLost(detail)) K.KeyboardFocus.giveFirst(detail)
        }
    }

    // The control that opened the dialog that just went, waiting for the
    // keyboard.
    property Item returningFocus: null

    function holds(ancestor, item) {
        for (let it = item; it; it = it.parent) {
            if (it === ancestor) return true
        }
        return false
    }
    function canFocus(item) {
        for (let it = item; it; it = it.parent) {
            if (!it.visible || !it.enabled) return false
        }
        return holds(root, item)
    }

    // A layer that comes notes who had the keyboard; a layer that goes
    // hands it back.
    function layerShownChanged(layer) {
        if (layer.shown) {
            const focused = root.Window.activeFocusItem
            layer.opener = focused && !root.holds(layer, focused) ? focused : null
        } else {
            root.returningFocus = layer.opener
            layer.opener = null
        }
        Qt.callLater(root.focusTopDialog)
    }

    function loadScreen() {
        const url = Screens.url(screenNames[selection])
        detail.sourceComponent = undefined
        detail.source = ""
        if (url !== "") {
            detail.setSource(url, {})
        } else {
            detail.sourceComponent = placeholderScreen
        }
    }
    onSelectionChanged: loadScreen()
    Component.onCompleted: {
        loadScreen()
        ShellCommands.startServices()
    }

    Component {
        id: placeholderScreen
        ScreenPlaceholder {
            title: SidebarTexts.items.find(i => i.raw === root.selection).title
        }
    }

    SidebarView {
        id: sidebar
        height: parent.height
        selection: root.selection
        protectionLevel: root.state.protectionLevel
        onSelect: item => root.openSection(item)
    }

    Item {
        id: detailColumn
        x: sidebar.width
        width: parent.width - sidebar.width
        height: parent.height

        Loader {
            id: detail
            objectName: "detail"
            width: parent.width
            height: parent.height - strip.height
            focus: true
            onLoaded: root.hand(item, "openSection", root.openSection)
        }

        Column {
            id: strip
            objectName: "statusStrip"
            anchors.bottom: parent.bottom
            width: parent.width
            visible: root.selection !== "settings"
            height: visible ? implicitHeight : 0

            K.StatusStrip {
                objectName: "commandFailureStrip"
                objectPrefix: "commandFailure"
                width: parent.width
                visible: !!root.state.commandFailure
                message: root.state.commandFailure || ""
                primaryTitle: qsTr("OK")
                primary: function () { root.state.commandFailure = "" }
            }
            Loader {
                objectName: "daemonBanner"
                width: parent.width
                source: Screens.url("DaemonStatusBanner")
                onLoaded: {
                    root.hand(item, "showDetails", function () { root.state.isShowingSetup = true })
                    root.hand(item, "perform", root.daemonAction)
                }
            }
            Loader {
                objectName: "filterBanner"
                width: parent.width
                source: Screens.url("FilterStatusBanner")
                onLoaded: {
                    root.hand(item, "showDetails", function () { root.state.isShowingSetup = true })
                    root.hand(item, "perform", root.filterAction)
                }
            }
        }
    }

    DialogLayer {
        id: addToListLayer
        onShownChanged: root.layerShownChanged(addToListLayer)
        objectName: "addToListLayer"
        readonly property var list: root.state.listTakingEntries ? root.state.list(root.state.listTakingEntries) : undefined
        property var shownList: null
        onListChanged: if (list) shownList = list
        shown: !!root.state.listTakingEntries && !!list
        key: root.state.listTakingEntries
        screenName: "AddToListDialog"
        fallback: PlaceholderDialog {
            title: qsTr("Add to “%1”").arg(addToListLayer.shownList ? (addToListLayer.shownList.name || qsTr("Untitled list")) : "")
            onCancel: root.state.listTakingEntries = ""
        }
        onDialogLoaded: dialog => {
            if (dialog.hasOwnProperty("list")) dialog.list = Qt.binding(() => addToListLayer.shownList)
            if (dialog.add) dialog.add.connect((sites, apps) => {
                const id = root.state.listTakingEntries
                root.state.addSites(sites, id)
                root.state.addApps(apps, id)
                root.state.listTakingEntries = ""
            })
            if (dialog.cancel) dialog.cancel.connect(() => root.state.listTakingEntries = "")
        }
    }

    DialogLayer {
        id: confirmationLayer
        onShownChanged: root.layerShownChanged(confirmationLayer)
        objectName: "confirmationLayer"
        readonly property var confirmation: root.state.confirmation
        onConfirmationChanged: if (confirmation) root.shownConfirmation = confirmation
        shown: !!confirmation
        key: confirmation ? confirmation.id : undefined
        fallback: K.ConfirmDialog {
            // The question this dialog was made for: it keeps showing it while
            // it fades out, also when another question takes its place.
            property var question: null
            Component.onCompleted: question = root.state.confirmation || root.shownConfirmation
            title: question ? question.title : ""
            message: question ? question.message : ""
            confirmTitle: question ? question.confirmTitle : ""
            cancelTitle: question ? question.cancelTitle : ""
            onConfirm: root.state.confirm()
            onCancel: root.state.cancelConfirmation()
        }
    }

    DialogLayer {
        id: setupLayer
        onShownChanged: root.layerShownChanged(setupLayer)
        objectName: "setupLayer"
        shown: !!root.state.isShowingSetup
        key: shown
        screenName: "SetupDialog"
        fallback: PlaceholderDialog {
            title: qsTr("Set up Kestrand")
            onCancel: root.state.isShowingSetup = false
        }
        onDialogLoaded: dialog => {
            for (const name of ["daemonAction", "filterAction", "checkAgain"]) root.hand(dialog, name, root[name])
            if (dialog.close) dialog.close.connect(() => root.state.isShowingSetup = false)
        }
    }

    DialogLayer {
        id: noticeLayer
        onShownChanged: root.layerShownChanged(noticeLayer)
        objectName: "noticeLayer"
        // The last notice, kept while its dialog fades out.
        property string shownNotice: ""
        readonly property string notice: ShellCommands.notice
        onNoticeChanged: if (notice !== "") shownNotice = notice
        shown: notice !== ""
        key: notice
        fallback: NoticeDialog {
            title: qsTr("Check for Updates")
            message: noticeLayer.shownNotice
            onCancel: ShellCommands.dismissNotice()
        }
    }
}
