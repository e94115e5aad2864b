import QtQuick
import Kestrand.Shell

// One of the root view's dialog layers: shows the screen's dialog while
// `shown` holds, fading in and out over 0.12 s, over the whole window. The
// dialog comes from the module that provides `screenName`, else from
// `fallback`. A new `key` (another question) makes a fresh dialog.
Item {
    id: layer
    property bool shown: false
    property var key
    property string screenName
    property Component fallback
    readonly property Item dialog: loader.item
    signal dialogLoaded(Item dialog)

    anchors.fill: parent
    visible: shown || opacity > 0
    opacity: shown ? 1 : 0
    // The fade, readable by tests.
    readonly property alias fade: fade
    Behavior on opacity { NumberAnimation { id: fade; duration: 120; easing.type: Easing.OutCubic } }

    property bool reloading: false
    onKeyChanged: {
        if (!shown || key === undefined || key === null || !loader.item) return
        reloading = true
        reloading = false
    }

    Loader {
        id: loader
        anchors.fill: parent
        active: layer.visible && !layer.reloading
        focus: true
        readonly property string url: Screens.url(layer.screenName)
        source: url
        sourceComponent: url === "" ? layer.fallback : undefined
        onLoaded: {
            layer.dialogLoaded(item)
            Qt.callLater(() => { if (layer.parent && layer.parent.focusTopDialog) layer.parent.focusTopDialog() })
        }
    }
}
