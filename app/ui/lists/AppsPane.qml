import QtQuick
import QtQuick.Controls.Basic as C
import Kestrand.Kit as K
import Kestrand.Lists

// The installed apps to tick; apps the list holds show ticked and dimmed.
Column {
    id: pane
    property var model
    spacing: 9

    K.DialogMessage { text: qsTr("Pick the apps Kestrand keeps closed while the block runs.") }
    Item { width: 1; height: 4 - 9 + 1 }
    Rectangle {
        width: parent.width
        height: 36
        radius: 8
        color: K.Palette.controlFill
        border.width: search.activeFocus ? 1.5 : 1
        border.color: search.activeFocus ? K.Palette.focusBorder : K.Palette.controlBorder
        K.Symbol { id: glass; x: 12; anchors.verticalCenter: parent.verticalCenter; name: "magnifyingglass"; size: 12; color: K.Palette.textSecondary }
        TextInput {
            id: search
            objectName: "appSearch"
            anchors.left: glass.right
            anchors.leftMargin: 8
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            text: pane.model.appSearch
            color: K.Palette.textPrimary
            clip: true
            activeFocusOnTab: true
            font.pointSize: 13 * 72 / (Screen.logicalPixelDensity > 0 ? Screen.logicalPixelDensity * 25.4 : 96)
            onTextEdited: pane.model.appSearch = text
            K.Label { visible: search.text === ""; text: qsTr("Search your apps"); size: 13; color: K.Palette.textTertiary }
        }
    }
    Rectangle {
        width: parent.width
        height: parent.height - y
        radius: 9
        color: K.Palette.controlFill
        border.width: 1
        border.color: K.Palette.controlBorder
        K.Label {
            objectName: "appsMessage"
            anchors.centerIn: parent
            visible: pane.model.appsMessage !== ""
            text: pane.model.appsMessage
            size: 13
            color: K.Palette.textSecondary
        }
        // One stop of the Tab chain: the arrow keys move between the rows,
        // the view keeps the current row in sight, and Space ticks it. The
        // rows sit inset by the width of a focus ring, so the clip never
        // cuts one.
        ListView {
            id: appList
            objectName: "appList"
            readonly property real ringSpace: 3
            visible: pane.model.appsMessage === ""
            anchors.fill: parent
            anchors.margins: 6 - ringSpace
            topMargin: ringSpace
            bottomMargin: ringSpace
            clip: true
            spacing: 2
            activeFocusOnTab: true
            keyNavigationEnabled: true
            keyNavigationWraps: false
            model: pane.model.appRows
            // The focused row whole in sight, its ring too.
            function showCurrent() {
                if (!activeFocus || currentIndex < 0) return
                positionViewAtIndex(currentIndex, ListView.Contain)
                const row = currentItem
                if (!row) return
                if (row.y - ringSpace < contentY) contentY = row.y - ringSpace
                else if (row.y + row.height + ringSpace > contentY + height) contentY = row.y + row.height + ringSpace - height
            }
            onActiveFocusChanged: showCurrent()
            onCurrentIndexChanged: showCurrent()
            C.ScrollBar.vertical: C.ScrollBar {}
            delegate: AppChoiceRow {
                required property var modelData
                x: appList.ringSpace
                width: ListView.view.width - 2 * appList.ringSpace
                focusPolicy: Qt.NoFocus
                app: modelData
                isChosen: pane.model.chosenAppIDs.indexOf(modelData.bundleID) >= 0
                onToggle: pane.model.toggleApp(modelData.bundleID)
            }
        }
    }
}
