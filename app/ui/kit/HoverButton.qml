import QtQuick
import QtQuick.Templates as T
import Kestrand.Kit as K

// A plain button around any content (rows, small icon buttons): a fill while
// the pointer is over it, and the focus ring. Its size follows its content
// unless the caller sets one.
T.AbstractButton {
    id: control
    property real cornerRadius: 7
    property color hoverFill: K.Palette.hoverFill
    default property alias label: holder.data

    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height

    contentItem: Item {}
    background: Rectangle {
        radius: control.cornerRadius
        color: control.hovered ? control.hoverFill : "transparent"
    }
    Item {
        id: holder
        anchors.fill: parent
    }
    K.FocusRing { cornerRadius: control.cornerRadius }
    // A tick box or a field-looking button leaves Return to its form.
    K.ReturnPress {
        button: control
        enabled: control.Accessible.role !== Accessible.CheckBox && control.Accessible.role !== Accessible.ComboBox
    }
}
