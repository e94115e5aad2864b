import QtQuick
import Kestrand.Kit as K
import Kestrand.Tray

// One block or schedule window that runs now.
Column {
    id: view
    property var item

    K.Label {
        width: parent.width
        text: view.item ? view.item.title : ""
        size: 11.5
        color: K.Palette.textTertiary
        elide: Text.ElideRight
        bottomPadding: 2
    }
    K.TabularLabel {
        objectName: "panelRemaining"
        text: view.item ? view.item.remainingText : ""
        size: 14
        weight: Font.DemiBold
        bottomPadding: 3
    }
    K.Label {
        text: view.item ? view.item.lockLine : ""
        size: 12
        color: K.Palette.textSecondary
    }
    Item { width: 1; height: 10; visible: view.item && view.item.lists.length > 0 }
    Column {
        width: parent.width
        spacing: 8
        Repeater {
            model: view.item ? view.item.lists : []
            delegate: Row {
                id: listRow
                required property var modelData
                required property int index
                width: parent.width
                spacing: 8
                K.Symbol { id: check; name: "checkmark"; size: 10; color: K.Palette.okText; y: 3 }
                // A long list name ends in "…" inside the panel.
                Column {
                    width: listRow.width - check.width - listRow.spacing
                    spacing: 1
                    K.Label {
                        objectName: "panelListName_" + listRow.index
                        width: parent.width
                        text: listRow.modelData.name
                        size: 12.5
                        weight: Font.Medium
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                    K.Label {
                        width: parent.width
                        text: listRow.modelData.detail
                        size: 11
                        color: K.Palette.textSecondary
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                }
            }
        }
    }
}
