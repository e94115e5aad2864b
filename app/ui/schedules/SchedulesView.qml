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
        onEditorChanged: Qt.callLater(view.moveKeyboard)
    }

    // The control that opened the editor, for the keyboard's way back.
    property Item editorOpener: null
    function noteOpener() {
        const focused = view.Window.activeFocusItem
        view.editorOpener = focused && K.KeyboardFocus.isWithinOrLost(view) ? focused : null
    }
    // When the editor opens or closes (New schedule, a template, Edit,
    // Back, a save or a delete), the keyboard that was in the screen goes
    // to the editor's first control, or back to the control that opened
    // the editor when it shows again, else to the first control of what
    // shows now.
    function moveKeyboard() {
        if (!K.KeyboardFocus.isWithinOrLost(view)) return
        if (screen.editor !== null) {
            K.KeyboardFocus.giveFirst(editorView)
            return
        }
        const opener = view.editorOpener
        view.editorOpener = null
        K.KeyboardFocus.give(opener) || K.KeyboardFocus.giveFirst(content) || K.KeyboardFocus.giveFirst(header)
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
                onClicked: { view.noteOpener(); screen.newSchedule() }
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
            id: editorView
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
            onChoose: index => { view.noteOpener(); screen.chooseTemplate(index) }
            onNewSchedule: { view.noteOpener(); screen.newSchedule() }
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
                        onEdit: { view.noteOpener(); screen.edit(modelData.id) }
                        onTurn: on => screen.requestTurn(modelData.id, on)
                    }
                }
            }
        }
    }
}
