import QtQuick
import QtQuick.Templates as T
import Kestrand.Kit as K

// System, Light or Dark; the highlight slides to the chosen segment. The
// choice is stored and takes effect at once.
Rectangle {
    id: picker
    implicitWidth: segments.implicitWidth + 6
    implicitHeight: 34
    width: implicitWidth
    height: implicitHeight
    radius: 9
    color: K.Palette.controlFill
    border.width: 1
    border.color: K.Palette.controlBorder

    Rectangle {
        id: highlight
        readonly property Item chosen: segments.children[Math.max(0, ["system", "light", "dark"].indexOf(K.Appearance.choice))]
        x: 3 + (chosen ? chosen.x : 0)
        y: 3
        width: chosen ? chosen.width : 0
        height: 28
        radius: 6
        color: K.Palette.alpha(K.Palette.softBadgeFill, 0.6)
        border.width: 1
        border.color: K.Palette.alpha(K.Palette.accent, 0.5)
        Behavior on x { NumberAnimation { duration: 150; easing.type: Easing.OutQuad } }
        Behavior on width { NumberAnimation { duration: 150; easing.type: Easing.OutQuad } }
    }
    Row {
        id: segments
        x: 3
        y: 3
        spacing: 2
        Repeater {
            model: [
                { option: "system", symbol: "circle.lefthalf.filled", title: qsTr("System") },
                { option: "light", symbol: "sun.max", title: qsTr("Light") },
                { option: "dark", symbol: "moon", title: qsTr("Dark") }
            ]
            delegate: T.AbstractButton {
                id: segment
                required property var modelData
                readonly property bool isChosen: K.Appearance.choice === modelData.option
                objectName: "appearance_" + modelData.option
                hoverEnabled: true
                focusPolicy: Qt.StrongFocus
                implicitWidth: segmentRow.implicitWidth + 24
                implicitHeight: 28
                onClicked: K.Appearance.choice = modelData.option
                contentItem: Item {}
                background: Rectangle {
                    radius: 6
                    color: !segment.isChosen && segment.hovered ? K.Palette.mutedFill : "transparent"
                }
                Row {
                    id: segmentRow
                    anchors.centerIn: parent
                    spacing: 6
                    K.Symbol {
                        objectName: "appearanceSymbol_" + segment.modelData.option
                        anchors.verticalCenter: parent.verticalCenter
                        name: segment.modelData.symbol
                        size: 11.5
                        color: segment.isChosen ? K.Palette.accent : K.Palette.controlText
                    }
                    K.Label {
                        anchors.verticalCenter: parent.verticalCenter
                        text: segment.modelData.title
                        size: 13
                        weight: Font.DemiBold
                        color: segment.isChosen ? K.Palette.accent : K.Palette.controlText
                    }
                }
                K.FocusRing { cornerRadius: 6 }
                K.ReturnPress { button: segment }
            }
        }
    }
}
