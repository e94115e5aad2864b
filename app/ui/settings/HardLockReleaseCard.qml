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

    // A press of any of its buttons, by key or pointer, leaves the keyboard
    // on the card itself: the answer takes the pressed button away or puts
    // "Keep hard locks" where it was, and a second or held Space must not
    // land there. The next Tab reaches the card's first button.
    function press(action) {
        const focused = keys.Window.activeFocusItem
        if (keys.activeFocus && focused !== keys) {
            focused.focus = false
            keys.forceActiveFocus(Qt.OtherFocusReason)
        }
        card.act(action)
    }

    FocusScope {
        id: keys
        objectName: "releaseCardKeys"
        width: card.width
        height: body.implicitHeight

        // The card shows that it holds the keyboard itself.
        K.FocusRing {
            objectName: "releaseCardRing"
            cornerRadius: 14
            visible: keys.Window.activeFocusItem === keys && K.KeyboardUse.isActive
        }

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
                                onClicked: card.press(modelData.action)
                                // The second press of a double click is no press
                                // of its own, also when the answer to the first
                                // put another button under the pointer.
                                onDoubleClicked: {}
                                K.CommitGate { objectName: "releasePressGuard" }
                            }
                        }
                        Component {
                            id: outlined
                            K.OutlineButton {
                                objectName: "release_" + modelData.action
                                size: "medium"
                                text: modelData.title
                                enabled: !card.busy
                                onClicked: card.press(modelData.action)
                                // The second press of a double click is no press
                                // of its own, also when the answer to the first
                                // put another button under the pointer.
                                onDoubleClicked: {}
                                K.CommitGate { objectName: "releasePressGuard" }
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
