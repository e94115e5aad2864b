import QtQuick
import Kestrand.Kit as K
import Kestrand.Lists

// One installed app with its check box; a held app cannot be ticked off.
K.HoverButton {
    id: row
    property var app
    property bool isChosen: false
    signal toggle()

    objectName: "appChoice_" + (app ? app.bundleID : "")
    implicitHeight: 38
    cornerRadius: 8
    hoverFill: app && app.isHeld ? "transparent" : K.Palette.hoverFill
    opacity: app && app.isHeld ? 0.5 : 1
    onClicked: row.toggle()
    // A tick box, not a push button: Return keeps the dialog's meaning (Add).
    Accessible.role: Accessible.CheckBox
    Accessible.checkable: true
    Accessible.checked: row.isChosen

    Row {
        x: 10
        height: row.height
        spacing: 11
        K.Checkbox { isOn: row.isChosen || (row.app ? row.app.isHeld === true : false); anchors.verticalCenter: parent.verticalCenter }
        K.AppIcon { path: row.app ? row.app.path : ""; size: 26; anchors.verticalCenter: parent.verticalCenter }
        K.Label { text: row.app ? row.app.name : ""; size: 13.5; anchors.verticalCenter: parent.verticalCenter }
    }
    K.Label {
        visible: row.app ? row.app.isHeld : false
        anchors.right: parent.right
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        text: qsTr("In the list")
        size: 11.5
        color: K.Palette.textSecondary
    }
}
