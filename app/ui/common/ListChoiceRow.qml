import QtQuick
import Kestrand.Kit as K
import Kestrand.Common

// A list to tick: check box, badge, name and counts, and "Edit".
Rectangle {
    id: row
    property var list
    property bool isChosen: false
    signal toggle()
    signal edit()

    readonly property string displayName: CommonTexts.choiceName(list)
    implicitHeight: 52
    color: isChosen ? K.Palette.alpha(K.Palette.accent, hover.hovered ? 0.11 : 0.08)
                    : (hover.hovered ? K.Palette.hoverFill : K.Palette.surface)

    HoverHandler { id: hover }

    K.HoverButton {
        objectName: "listChoice_" + (row.list ? row.list.id : "")
        anchors.left: parent.left
        anchors.right: editButton.left
        anchors.rightMargin: 8
        height: parent.height
        hoverFill: "transparent"
        cornerRadius: 8
        Accessible.checked: row.isChosen
        onClicked: row.toggle()
        Row {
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
            Column {
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                K.Label { text: row.displayName; size: 14; weight: Font.DemiBold }
                K.Label { text: CommonTexts.countsLine(row.list); size: 12; color: K.Palette.textSecondary }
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
