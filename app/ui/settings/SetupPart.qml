import QtQuick
import Kestrand.Kit as K

// One part of the setup dialog: progress icon, title, purpose, state,
// instruction, and the part's action button.
Item {
    id: part
    property string title
    property string purpose
    property var step: ({})
    signal perform()
    width: parent ? parent.width : 0
    implicitHeight: Math.max(texts.implicitHeight, 18) + 32
    height: implicitHeight

    K.Symbol {
        x: 16
        y: 16
        size: 16
        name: part.step.progress === "done" ? "checkmark.circle.fill"
            : part.step.progress === "needsAction" ? "exclamationmark.circle.fill" : "circle.dotted"
        color: part.step.progress === "done" ? K.Palette.success
             : part.step.progress === "needsAction" ? K.Palette.accent : K.Palette.textTertiary
    }
    Column {
        id: texts
        x: 46
        y: 16
        width: part.width - x - 16 - (actionButton.visible ? actionButton.width + 12 : 0)
        spacing: 5
        K.Label { width: parent.width; text: part.title; size: 14; weight: Font.DemiBold; wrapMode: Text.WordWrap }
        K.Label { width: parent.width; text: part.purpose; size: 12.5; color: K.Palette.textSecondary; wrapMode: Text.WordWrap }
        K.Label {
            objectName: part.objectName + "State"
            width: parent.width
            topPadding: 2
            text: part.step.state || ""
            size: 12.5
            weight: Font.Medium
            color: part.step.progress === "needsAction" ? K.Palette.accent : K.Palette.textStatus
            wrapMode: Text.WordWrap
        }
        K.Label {
            objectName: part.objectName + "Instruction"
            visible: text !== ""
            width: parent.width
            text: part.step.instruction || ""
            size: 12.5
            wrapMode: Text.WordWrap
        }
    }
    K.FilledButton {
        id: actionButton
        objectName: part.objectName + "Action"
        visible: (part.step.actionTitle || "") !== ""
        // Waits for the answer to the command it sent.
        enabled: part.step.busy !== true
        anchors.right: parent.right
        anchors.rightMargin: 16
        y: 16
        size: "small"
        text: part.step.actionTitle || ""
        onClicked: part.perform()
    }
}
