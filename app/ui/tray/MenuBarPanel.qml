import QtQuick
import QtQuick.Controls.Basic as C
import Kestrand.Kit as K
import Kestrand.Tray

// What blocks right now and for how long, what comes next, and whether
// protection is in trouble; it redraws every second.
Rectangle {
    id: panel
    property bool runsClock: true
    // Given by the tray window: bring the main window forward, end the app.
    property var openApp: function () {}
    property var quit: function () {}

    readonly property alias model: panelModel
    function statusWord(s) { return s === undefined || s === null ? "unknown" : (typeof s === "string" ? s : s.name) }

    width: 300
    implicitHeight: column.implicitHeight + 32
    color: K.Palette.pageBackground

    MenuBarPanelModel {
        id: panelModel
        hasPlan: K.AppState.hasPlan === true
        blocks: K.AppState.blocks || []
        schedules: K.AppState.schedules || []
        lists: K.AppState.lists || []
        filterStatus: panel.statusWord(K.AppState.filter ? K.AppState.filter.status : undefined)
        serviceStatus: panel.statusWord(K.AppState.daemon ? K.AppState.daemon.status : undefined)
        filterHealth: K.AppState.daemon ? (K.AppState.daemon.filterHealth || "unknown") : "unknown"
    }
    Timer {
        interval: 1000
        repeat: true
        running: panel.runsClock && panel.visible
        triggeredOnStart: true
        onTriggered: panelModel.now = new Date()
    }

    Column {
        id: column
        x: 16
        y: 16
        width: parent.width - 32

        Item {
            width: parent.width
            height: 24
            Row {
                height: parent.height
                spacing: 8
                K.BrandMark { markHeight: 20; anchors.verticalCenter: parent.verticalCenter }
                K.Label { text: "Kestrand"; size: 14; weight: Font.DemiBold; anchors.verticalCenter: parent.verticalCenter }
            }
            K.Label {
                objectName: "panelHeaderCount"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: panelModel.headerCount
                size: 12
                color: panelModel.headerIsOk ? K.Palette.okText : K.Palette.textSecondary
            }
        }
        Item { width: 1; height: 12 }
        Rectangle { width: parent.width; height: 1; color: K.Palette.divider }
        Item { width: 1; height: 14 }

        Column {
            visible: panelModel.items.length === 0
            width: parent.width
            spacing: 4
            K.Label { objectName: "panelEmptyTitle"; text: panelModel.emptyTitle; size: 14; weight: Font.DemiBold }
            K.Label {
                objectName: "panelEmptyDetail"
                width: parent.width
                text: panelModel.emptyDetail
                size: 12
                color: K.Palette.textSecondary
                wrapMode: Text.WordWrap
            }
        }
        C.ScrollView {
            id: itemsScroll
            objectName: "panelItems"
            readonly property bool scrolls: itemColumn.implicitHeight > 420
            visible: panelModel.items.length > 0
            width: parent.width
            height: Math.min(420, itemColumn.implicitHeight)
            contentWidth: availableWidth
            C.ScrollBar.vertical.policy: scrolls ? C.ScrollBar.AlwaysOn : C.ScrollBar.AlwaysOff

            // Items taller than the box: the box is a stop of the Tab chain,
            // and the arrows, Page Up and Page Down, Home and End scroll it.
            focusPolicy: scrolls ? Qt.StrongFocus : Qt.NoFocus
            activeFocusOnTab: scrolls
            function scrollBy(step) {
                const flick = itemsScroll.contentItem
                const bottom = Math.max(0, itemsScroll.contentHeight - flick.height)
                flick.contentY = Math.max(0, Math.min(bottom, flick.contentY + step))
            }
            Keys.onPressed: event => {
                const page = itemsScroll.height - 40
                const steps = { [Qt.Key_Down]: 40, [Qt.Key_Up]: -40, [Qt.Key_PageDown]: page, [Qt.Key_PageUp]: -page,
                                [Qt.Key_End]: itemColumn.implicitHeight, [Qt.Key_Home]: -itemColumn.implicitHeight }
                if (!itemsScroll.scrolls || steps[event.key] === undefined) return
                event.accepted = true
                itemsScroll.scrollBy(steps[event.key])
            }
            // The ring as the background: a child among the content would
            // leave the view without its one content child to size from.
            background: K.FocusRing { control: itemsScroll; cornerRadius: 6 }

            Column {
                id: itemColumn
                width: itemsScroll.availableWidth
                spacing: 14
                Repeater {
                    model: panelModel.items
                    delegate: Column {
                        required property var modelData
                        required property int index
                        objectName: "panelItem_" + index
                        width: itemColumn.width
                        spacing: 14
                        Rectangle { visible: index > 0; width: parent.width; height: 1; color: K.Palette.subtleDivider }
                        ActiveItemView { width: parent.width; item: modelData }
                    }
                }
            }
        }

        Item { width: 1; height: 14; visible: panelModel.showsWarning }
        Rectangle {
            objectName: "panelWarning"
            visible: panelModel.showsWarning
            width: parent.width
            height: warningRow.implicitHeight + 16
            radius: 8
            color: K.Palette.alertFill
            border.width: 1
            border.color: K.Palette.alertBorder
            Row {
                id: warningRow
                x: 10
                y: 8
                width: parent.width - 20
                spacing: 8
                K.Symbol { name: "exclamationmark.triangle.fill"; size: 11.5; color: K.Palette.accent; y: 2 }
                K.Label {
                    objectName: "panelWarningText"
                    width: parent.width - 20
                    text: panelModel.warningText
                    size: 12
                    wrapMode: Text.WordWrap
                }
            }
        }

        Item { width: 1; height: 16 }
        Rectangle { width: parent.width; height: 1; color: K.Palette.divider }
        Item { width: 1; height: 12 }
        Item {
            width: parent.width
            height: openButton.height
            K.HoverButton {
                objectName: "panelQuitButton"
                x: -6
                anchors.verticalCenter: parent.verticalCenter
                width: quitLabel.implicitWidth + 12
                height: 24
                cornerRadius: 6
                onClicked: panel.quit()
                K.Label { id: quitLabel; anchors.centerIn: parent; text: qsTr("Quit"); size: 12; color: K.Palette.textSecondary }
            }
            K.FilledButton {
                id: openButton
                objectName: "panelOpenButton"
                anchors.right: parent.right
                size: "small"
                text: qsTr("Open Kestrand")
                onClicked: panel.openApp()
            }
        }
    }
}
