import QtQuick
import QtQuick.Controls.Basic as C
import Kestrand.Kit as K
import Kestrand.Schedules

// The Schedules section: the cards of the saved schedules, the empty state
// with its templates, or the editor; the placeholder while the service
// cannot report its plan. Everything it decides comes from its model.
Rectangle {
    id: view
    property alias model: screen
    // The service's status word for the placeholder; by default the app
    // state's (a status value with a name, or a word in tests).
    readonly property var statusValue: K.AppState && K.AppState.daemon ? K.AppState.daemon.status : "unknown"
    property string daemonStatus: typeof statusValue === "string" ? statusValue : (statusValue && statusValue.name ? statusValue.name : "unknown")
    // The shell hands its section switch in.
    property var openSection: function (section) {}

    color: K.Palette.pageBackground

    SchedulesScreenModel {
        id: screen
        onListOpened: view.openSection("lists")
    }

    K.SectionHeader {
        id: header
        width: parent.width
        title: qsTr("Schedules")
        hasBack: screen.editor !== null
        onBack: screen.back()
        actions: [
            K.FilledButton {
                objectName: "newScheduleButton"
                visible: screen.showsNewButton
                size: "small"
                text: qsTr("+ New schedule")
                onClicked: screen.newSchedule()
            }
        ]
    }

    Item {
        id: content
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom

        ScheduleEditor {
            anchors.fill: parent
            visible: screen.content === "editor"
            editor: screen.editor
            onOpenList: listID => screen.openList(listID)
        }
        K.PlanUnavailable {
            anchors.fill: parent
            visible: screen.content === "unavailable"
            status: view.daemonStatus
        }
        EmptySchedules {
            anchors.fill: parent
            visible: screen.content === "empty"
            templates: screen.templates
            onChoose: index => screen.chooseTemplate(index)
            onNewSchedule: screen.newSchedule()
        }
        C.ScrollView {
            id: cardScroll
            objectName: "scheduleCards"
            anchors.fill: parent
            visible: screen.content === "cards"
            contentWidth: availableWidth
            C.ScrollBar.vertical.policy: C.ScrollBar.AsNeeded

            Column {
                x: Math.max(32, (cardScroll.availableWidth - width) / 2)
                y: 26
                width: Math.min(860, cardScroll.availableWidth - 64)
                spacing: 14
                bottomPadding: 26

                Column {
                    spacing: 6
                    bottomPadding: 8
                    K.Label {
                        text: qsTr("Schedules")
                        size: 25
                        weight: Font.Bold
                    }
                    K.Label {
                        text: qsTr("Blocks that turn on by themselves at the times you choose.")
                        size: 13.5
                        color: K.Palette.textSecondary
                    }
                }
                Repeater {
                    model: screen.cards
                    delegate: ScheduleCard {
                        required property var modelData
                        required property int index
                        objectName: "scheduleCard_" + index
                        width: parent.width
                        card: modelData
                        busy: screen.busy
                        onEdit: screen.edit(modelData.id)
                        onTurn: on => screen.requestTurn(modelData.id, on)
                    }
                }
            }
        }
    }
}
