import QtQuick
import Kestrand.Kit as K
import Kestrand.Blocks
import Kestrand.Common

// One running block: name and lock, its lists, the countdown and the span,
// the progress, and "End early…" for a soft block.
Item {
    id: card
    property var block
    property var lists: []
    property date now: new Date()
    property bool isStopping: false
    signal endEarly()

    readonly property bool isHard: block ? block.lock === "hard" : false
    implicitHeight: column.implicitHeight + 44

    // The card itself takes the keyboard, so that a block just started can
    // be shown by its card rather than by its "End early…".
    activeFocusOnTab: true
    Accessible.role: Accessible.Grouping
    Accessible.name: block ? block.name : ""

    K.CardBackground { cornerRadius: 14 }
    K.FocusRing { cornerRadius: 14 }

    Column {
        id: column
        x: 22
        y: 22
        width: parent.width - 44
        spacing: 20

        Item {
            width: parent.width
            height: Math.max(leading.implicitHeight, trailing.implicitHeight)
            Column {
                id: leading
                width: parent.width - trailing.width - 16
                spacing: 12
                Row {
                    spacing: 10
                    K.Label {
                        objectName: "blockName"
                        text: card.block ? card.block.name : ""
                        size: 17
                        weight: Font.Bold
                        anchors.verticalCenter: parent.verticalCenter
                        // A long name gives way to the badge and the countdown.
                        width: Math.max(0, Math.min(implicitWidth, leading.width - badge.width - 10))
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                    LockBadge { id: badge; objectName: "blockLockBadge"; lock: card.block ? card.block.lock : "soft"; anchors.verticalCenter: parent.verticalCenter }
                }
                Row {
                    objectName: "blockChips"
                    visible: card.lists.length > 0
                    spacing: 10
                    clip: true
                    width: parent.width
                    Repeater {
                        model: card.lists
                        delegate: ListChip { required property var modelData; list: modelData }
                    }
                }
            }
            Column {
                id: trailing
                anchors.right: parent.right
                spacing: 3
                K.TabularLabel {
                    objectName: "countdown"
                    anchors.right: parent.right
                    text: BlocksText.countdownText(card.block, card.now)
                    size: 26
                    weight: Font.Bold
                    color: K.Palette.hardBadgeFill
                }
                K.TabularLabel {
                    objectName: "timeRange"
                    anchors.right: parent.right
                    text: BlocksText.timeRangeText(card.block, card.now)
                    size: 12.5
                    color: K.Palette.textSecondary
                }
            }
        }

        Item {
            width: parent.width
            height: Math.max(36, note.implicitHeight)
            ProgressBar {
                objectName: "progressBar"
                anchors.left: parent.left
                anchors.right: card.isHard ? note.left : endButton.left
                anchors.rightMargin: 20
                anchors.verticalCenter: parent.verticalCenter
                progress: BlocksText.progress(card.block, card.now)
                fillColor: card.isHard ? K.Palette.hardBadgeFill : K.Palette.accent
                isForever: !BlocksText.hasEnd(card.block)
            }
            K.Label {
                id: note
                objectName: "cannotStopNote"
                visible: card.isHard
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Can’t be stopped until it ends")
                size: 12.5
                color: K.Palette.hardBadgeFill
            }
            K.OutlineButton {
                id: endButton
                objectName: "endEarlyButton"
                visible: !card.isHard
                enabled: !card.isStopping
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                size: "medium"
                text: qsTr("End early…")
                onClicked: card.endEarly()
                K.CommitGate { objectName: "endEarlyGate" }
            }
        }
    }
}
