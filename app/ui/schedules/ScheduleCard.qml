import QtQuick
import Kestrand.Kit as K
import Kestrand.Common

// One saved schedule: name and lock, when it blocks, its lists, and either
// "Edit" or, while a hard time range runs, the time it is locked until.
// The switch only asks: turn(on) goes to the screen, which confirms first.
Item {
    id: card
    property var card: ({})
    property bool busy: false
    signal edit()
    signal turn(bool on)

    implicitHeight: row.implicitHeight + 44

    K.CardBackground {
        anchors.fill: parent
        cornerRadius: 14
    }
    Row {
        id: row
        x: 22
        y: 22
        width: parent.width - 44
        spacing: 16

        Column {
            id: texts
            width: row.width - trailing.width - row.spacing
            spacing: 10
            Row {
                spacing: 10
                K.Label {
                    objectName: "scheduleTitle"
                    anchors.verticalCenter: parent.verticalCenter
                    text: card.card.title || ""
                    size: 17
                    weight: Font.Bold
                    elide: Text.ElideRight
                    width: Math.min(implicitWidth, texts.width - badge.width - 10)
                }
                LockBadge {
                    id: badge
                    anchors.verticalCenter: parent.verticalCenter
                    lock: card.card.hard === true ? "hard" : "soft"
                }
            }
            ScheduleWhen {
                maximumWidth: texts.width
                daysText: card.card.daysText || ""
                timesText: card.card.timesText || ""
            }
            K.Label {
                visible: !card.card.lists || card.card.lists.length === 0
                text: qsTr("No lists")
                size: 12.5
                color: K.Palette.textSecondary
            }
            Flow {
                width: texts.width
                spacing: 10
                visible: card.card.lists && card.card.lists.length > 0
                Repeater {
                    model: card.card.lists || []
                    delegate: ListChip {
                        required property var modelData
                        list: modelData
                    }
                }
            }
        }
        Row {
            id: trailing
            anchors.verticalCenter: parent.verticalCenter
            spacing: 16
            Row {
                visible: card.card.locked === true
                anchors.verticalCenter: parent.verticalCenter
                spacing: 6
                K.Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "lock.fill"
                    size: 11.5
                    color: K.Palette.textSecondary
                }
                K.TabularLabel {
                    objectName: "lockedUntil"
                    text: card.card.lockedUntil || ""
                    size: 13
                    weight: Font.Medium
                    color: K.Palette.textSecondary
                }
            }
            K.OutlineButton {
                objectName: "editScheduleButton"
                visible: card.card.locked !== true
                anchors.verticalCenter: parent.verticalCenter
                size: "medium"
                text: qsTr("Edit")
                onClicked: card.edit()
            }
            OnOffSwitch {
                objectName: "scheduleSwitch"
                anchors.verticalCenter: parent.verticalCenter
                isOn: card.card.isOn === true
                enabled: card.card.locked !== true && !card.busy
                Accessible.name: card.card.switchLabel || ""
                onFlip: on => card.turn(on)
                K.CommitGate { objectName: "scheduleSwitchGate" }
            }
        }
    }
}
