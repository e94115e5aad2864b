import QtQuick
import Kestrand.Kit as K

// The 7-day release of hard locks: status line, explanation, the seven day
// dots, the buttons of the phase and the last refusal.
SettingsCard {
    id: card
    property var release: ({})
    // A release command runs: the buttons wait for its answer.
    property bool busy: false
    signal act(string action)

    // A pressed button waits disabled for the answer, which then puts new
    // buttons in its place; the focus stays in the card meanwhile and, while
    // the keyboard is in use, comes back to its first button, so the keyboard
    // goes on from here.
    function keepFocus() {
        if (!K.KeyboardUse.isActive || !keys.activeFocus || keys.Window.activeFocusItem !== keys) return
        for (let i = 0; i < buttons.count; ++i) {
            const button = buttons.itemAt(i) ? buttons.itemAt(i).item : null
            if (button && button.enabled && button.visible) {
                button.forceActiveFocus(Qt.OtherFocusReason)
                return
            }
        }
    }
    onBusyChanged: Qt.callLater(keepFocus)
    onReleaseChanged: Qt.callLater(keepFocus)

    FocusScope {
        id: keys
        objectName: "releaseCardKeys"
        width: card.width
        height: body.implicitHeight

        Column {
            id: body
            x: 20
            width: card.width - 40
            topPadding: 20
            bottomPadding: 20
            spacing: 14

            Column {
                width: parent.width
                spacing: 4
                K.Label {
                    objectName: "releaseStatus"
                    visible: text !== ""
                    text: card.release.statusLine || ""
                    size: 15
                    weight: Font.DemiBold
                }
                K.Label {
                    objectName: "releaseExplanation"
                    width: parent.width
                    text: card.release.explanation || ""
                    size: 13.5
                    color: card.release.statusLine ? K.Palette.textLabel : K.Palette.textPrimary
                    wrapMode: Text.WordWrap
                }
            }
            Row {
                objectName: "releaseDots"
                visible: card.release.hasDots === true
                spacing: 6
                Accessible.name: card.release.dotsLabel || ""
                Repeater {
                    model: 7
                    delegate: Rectangle {
                        required property int index
                        objectName: "releaseDot_" + (index + 1)
                        width: 10
                        height: 10
                        radius: 5
                        color: index + 1 <= (card.release.confirmed || 0) ? K.Palette.accent : K.Palette.track
                        border.width: index + 1 === card.release.ringed ? 1.5 : 0
                        border.color: K.Palette.accent
                    }
                }
            }
            Row {
                spacing: 8
                Repeater {
                    id: buttons
                    model: card.release.buttons || []
                    delegate: Loader {
                        required property var modelData
                        sourceComponent: modelData.filled ? filled : outlined
                        Component {
                            id: filled
                            K.FilledButton {
                                objectName: "release_" + modelData.action
                                size: "medium"
                                text: modelData.title
                                enabled: !card.busy
                                onClicked: card.act(modelData.action)
                                // The second press of a double click is no press
                                // of its own, also when the answer to the first
                                // put another button under the pointer.
                                onDoubleClicked: {}
                                K.PressGuard { objectName: "releasePressGuard" }
                            }
                        }
                        Component {
                            id: outlined
                            K.OutlineButton {
                                objectName: "release_" + modelData.action
                                size: "medium"
                                text: modelData.title
                                enabled: !card.busy
                                onClicked: card.act(modelData.action)
                                // The second press of a double click is no press
                                // of its own, also when the answer to the first
                                // put another button under the pointer.
                                onDoubleClicked: {}
                                K.PressGuard { objectName: "releasePressGuard" }
                            }
                        }
                    }
                }
            }
            K.Label {
                objectName: "releaseFailure"
                visible: text !== ""
                width: parent.width
                text: card.release.failure || ""
                size: 12.5
                color: K.Palette.accent
                wrapMode: Text.WordWrap
            }
        }
    }
}
