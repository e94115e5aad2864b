import QtQuick
import QtQuick.Templates as T
import Kestrand.Kit as K
import Kestrand.Lists

// A tab of the add-to-list dialog with its count badge.
T.AbstractButton {
    id: tab
    property string title
    property int count: 0
    property bool isSelected: false
    signal select()

    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    implicitWidth: row.implicitWidth
    implicitHeight: row.implicitHeight + 18
    onClicked: select()
    contentItem: Item {}

    Row {
        id: row
        y: 9
        spacing: 6
        K.Label {
            text: tab.title
            size: 13.5
            weight: Font.DemiBold
            color: tab.isSelected ? K.Palette.textPrimary : (tab.hovered ? K.Palette.controlText : K.Palette.textSecondary)
        }
        Rectangle {
            visible: tab.count >= 1
            width: badge.implicitWidth + 12
            height: 17
            radius: 8.5
            color: K.Palette.accentWash
            K.Label {
                id: badge
                objectName: tab.objectName + "Count"
                anchors.centerIn: parent
                text: Number(tab.count).toLocaleString(Qt.locale(), "f", 0)
                size: 11
                weight: Font.DemiBold
                color: K.Palette.accent
            }
        }
    }
    Rectangle {
        visible: tab.isSelected
        anchors.bottom: parent.bottom
        width: parent.width
        height: 2
        color: K.Palette.accent
    }
    K.FocusRing { cornerRadius: 6 }
    K.ReturnPress { button: tab }
}
