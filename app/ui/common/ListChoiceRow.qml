import QtQuick
import Kestrand.Kit as K
import Kestrand.Common

// A list to tick: check box, badge, name and counts, and "Edit". The first
// and the last row of a box round their fill with the box's corners.
Item {
    id: row
    property var list
    property bool isChosen: false
    property real cornerRadius: 0
    property bool roundsTop: false
    property bool roundsBottom: false
    signal toggle()
    signal edit()

    readonly property string displayName: CommonTexts.choiceName(list)
    readonly property color fill: isChosen ? K.Palette.alpha(K.Palette.accent, hover.hovered ? 0.11 : 0.08)
                                           : (hover.hovered ? K.Palette.hoverFill : K.Palette.surface)
    implicitHeight: 52

    // Drawn over the box's surface; a chosen row's fill is translucent, so
    // the pieces never overlap: the rounded ends cut from a rounded
    // rectangle, the square middle, or one rounded rectangle for a row that
    // is both first and last.
    readonly property bool roundsBoth: roundsTop && roundsBottom
    Rectangle {
        visible: row.roundsBoth
        anchors.fill: parent
        radius: row.cornerRadius
        color: row.fill
    }
    Item {
        visible: row.roundsTop && !row.roundsBoth
        width: parent.width
        height: row.cornerRadius
        clip: true
        Rectangle { width: parent.width; height: row.height; radius: row.cornerRadius; color: row.fill }
    }
    Rectangle {
        visible: !row.roundsBoth
        y: row.roundsTop ? row.cornerRadius : 0
        width: parent.width
        height: row.height - (row.roundsTop ? row.cornerRadius : 0) - (row.roundsBottom ? row.cornerRadius : 0)
        color: row.fill
    }
    Item {
        visible: row.roundsBottom && !row.roundsBoth
        y: row.height - row.cornerRadius
        width: parent.width
        height: row.cornerRadius
        clip: true
        Rectangle { y: -parent.y; width: parent.width; height: row.height; radius: row.cornerRadius; color: row.fill }
    }

    HoverHandler { id: hover }

    K.HoverButton {
        id: checkArea
        objectName: "listChoice_" + (row.list ? row.list.id : "")
        anchors.left: parent.left
        anchors.right: editButton.left
        anchors.rightMargin: 8
        height: parent.height
        hoverFill: "transparent"
        cornerRadius: 8
        // A tick box, not a push button: Return keeps the form's meaning.
        Accessible.role: Accessible.CheckBox
        Accessible.checkable: true
        Accessible.checked: row.isChosen
        onClicked: row.toggle()
        Row {
            id: checkRow
            x: 16
            height: row.height
            spacing: 12
            K.Checkbox { isOn: row.isChosen; anchors.verticalCenter: parent.verticalCenter }
            K.ListAvatar {
                anchors.verticalCenter: parent.verticalCenter
                size: 30
                markSymbol: row.list && (row.list.markIsSymbol === true) ? row.list.markText : (row.list && row.list.symbol ? row.list.symbol : "")
                listColor: row.list ? row.list.color : "teal"
            }
            // A long name ends in an ellipsis before "Edit".
            Column {
                anchors.verticalCenter: parent.verticalCenter
                width: Math.max(0, checkArea.width - checkRow.x - x)
                spacing: 2
                K.Label {
                    objectName: "listChoiceName_" + (row.list ? row.list.id : "")
                    width: Math.min(implicitWidth, parent.width)
                    text: row.displayName
                    size: 14
                    weight: Font.DemiBold
                    elide: Text.ElideRight
                }
                K.Label {
                    width: Math.min(implicitWidth, parent.width)
                    text: CommonTexts.countsLine(row.list)
                    size: 12
                    color: K.Palette.textSecondary
                    elide: Text.ElideRight
                }
            }
        }
    }
    K.OutlineButton {
        id: editButton
        objectName: "listChoiceEdit_" + (row.list ? row.list.id : "")
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        size: "small"
        text: qsTr("Edit")
        Accessible.name: qsTr("Edit ") + row.displayName
        onClicked: row.edit()
    }
}
