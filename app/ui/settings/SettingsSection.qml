import QtQuick
import Kestrand.Kit as K

// A titled section of the Settings screen: the title, then its card.
Column {
    property string title
    default property alias content: holder.data
    spacing: 10

    K.FieldLabel { x: 4; text: parent.title }
    Column {
        id: holder
        width: parent.width
    }
}
