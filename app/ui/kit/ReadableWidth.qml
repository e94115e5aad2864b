import QtQuick

// Keeps its content at most 860 wide, starting at the leading edge of a
// column centred in the space it has. Children lay out in `column`.
Item {
    default property alias content: column.data
    readonly property alias column: column
    implicitHeight: column.childrenRect.height
    Item {
        id: column
        width: Math.min(860, parent.width)
        height: parent.height
        anchors.horizontalCenter: parent.horizontalCenter
    }
}
