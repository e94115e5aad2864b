import QtQuick
import Kestrand.Kit as K

// The warning strip along the bottom of the detail column. primary and
// secondary are functions; the secondary button shows only when both its
// title and its function are given.
Rectangle {
    id: strip
    property string message
    property string secondaryTitle
    property var secondary: null
    property string primaryTitle
    property var primary: null
    // False while the command the primary button sent waits for its answer.
    property bool primaryEnabled: true
    property string objectPrefix: "statusStrip"
    readonly property bool showsSecondary: secondaryTitle !== "" && typeof secondary === "function"

    implicitHeight: Math.max(messageLabel.implicitHeight, 28) + 16
    height: implicitHeight
    color: K.Palette.accentWash

    K.Symbol {
        id: glyph
        x: 32
        anchors.verticalCenter: parent.verticalCenter
        name: "exclamationmark.triangle.fill"
        size: 11.5
        color: K.Palette.accent
    }
    K.Label {
        id: messageLabel
        objectName: strip.objectPrefix + "Message"
        anchors.left: glyph.right
        anchors.leftMargin: 10
        anchors.right: buttons.left
        // The row's spacing on both sides of the at-least-8-pt space.
        anchors.rightMargin: 10 + 8 + 10
        anchors.verticalCenter: parent.verticalCenter
        text: strip.message
        size: 12
        color: K.Palette.textPrimary
        wrapMode: Text.WordWrap
    }
    Row {
        id: buttons
        objectName: strip.objectPrefix + "Buttons"
        anchors.right: parent.right
        anchors.rightMargin: 32
        anchors.verticalCenter: parent.verticalCenter
        spacing: 10
        K.OutlineButton {
            objectName: strip.objectPrefix + "SecondaryButton"
            visible: strip.showsSecondary
            size: "small"
            text: strip.secondaryTitle
            onClicked: strip.secondary()
        }
        K.FilledButton {
            objectName: strip.objectPrefix + "PrimaryButton"
            size: "small"
            text: strip.primaryTitle
            enabled: strip.primaryEnabled
            onClicked: if (typeof strip.primary === "function") strip.primary()
        }
    }
    Rectangle {
        objectName: strip.objectPrefix + "Line"
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: K.Palette.alpha(K.Palette.accent, 0.25)
    }
}
