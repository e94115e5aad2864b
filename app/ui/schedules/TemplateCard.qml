import QtQuick
import Kestrand.Kit as K

// A template on the empty Schedules screen: its name, days and times, lists
// and lock. A click opens the editor with a copy of it.
K.HoverButton {
    id: card
    property var template: ({})
    cornerRadius: 10
    implicitHeight: lines.implicitHeight + 22

    background: Rectangle {
        radius: 10
        color: card.hovered ? K.Palette.hoverFill : K.Palette.surface
        border.width: 1
        border.color: K.Palette.cardBorder
    }
    Column {
        id: lines
        x: 14
        y: 11
        width: card.width - 28
        spacing: 3
        K.Label {
            width: parent.width
            text: card.template.title || ""
            size: 13.5
            weight: Font.DemiBold
            elide: Text.ElideRight
        }
        K.Label {
            width: parent.width
            text: card.template.times || ""
            size: 12.5
            color: K.Palette.textSecondary
            elide: Text.ElideRight
        }
        K.Label {
            width: parent.width
            text: card.template.listsAndLock || ""
            size: 11.5
            color: K.Palette.textTertiary
            elide: Text.ElideRight
        }
    }
}
