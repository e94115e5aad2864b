import QtQuick
import QtQuick.Controls.Basic as C
import Kestrand.Kit as K
import Kestrand.Lists

// Addresses typed or pasted, one a line, with a live count of what is new.
Column {
    id: pane
    property string text
    property string summaryText
    property bool summaryIsAccent: false
    signal textEdited(string text)

    spacing: 9

    K.DialogMessage {
        text: qsTr("Write one address on each line, or paste a whole list. Kestrand takes “https://www.example.com/news” as well as “example.com”.")
    }
    Rectangle {
        width: parent.width
        height: parent.height - y - summary.height - pane.spacing
        radius: 9
        color: K.Palette.controlFill
        border.width: editor.activeFocus ? 1.5 : 1
        border.color: editor.activeFocus ? K.Palette.focusBorder : K.Palette.controlBorder
        C.ScrollView {
            anchors.fill: parent
            anchors.leftMargin: 9
            anchors.rightMargin: 9
            anchors.topMargin: 8
            anchors.bottomMargin: 8
            C.TextArea {
                id: editor
                objectName: "websitesEditor"
                text: pane.text
                color: K.Palette.textPrimary
                background: null
                padding: 0
                wrapMode: TextEdit.Wrap
                font.pointSize: 13 * 72 / (Screen.logicalPixelDensity > 0 ? Screen.logicalPixelDensity * 25.4 : 96)
                onTextChanged: if (text !== pane.text) pane.textEdited(text)
            }
        }
        K.Label {
            x: 14
            y: 8
            visible: pane.text === ""
            text: "reddit.com\nhttps://news.ycombinator.com\nwww.youtube.com"
            size: 13
            color: K.Palette.textSecondary
            opacity: 0.6
        }
    }
    K.Label {
        id: summary
        objectName: "websitesSummary"
        text: pane.summaryText
        size: 12.5
        color: pane.summaryIsAccent ? K.Palette.accent : K.Palette.textSecondary
    }
    // The editor takes the keyboard a moment after the pane appears.
    Timer { interval: 50; running: true; onTriggered: editor.forceActiveFocus() }
}
