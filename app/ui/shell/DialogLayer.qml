import QtQuick
import Kestrand.Shell

// One of the root view's dialog layers: shows the screen's dialog while
// `shown` holds, fading in and out over 0.12 s, over the whole window. The
// dialog comes from the module that provides `screenName`, else from
// `fallback`. A new `key` (another question) brings a fresh dialog: it
// fades in while the one it replaces, which keeps what it showed and takes
// no input, fades out, both over the same 0.12 s.
Item {
    id: layer
    property bool shown: false
    property var key
    property string screenName
    property Component fallback
    // The dialog of the current key (never the one fading out).
    readonly property Item dialog: front === 0 ? first.item : second.item
    // The control that had the keyboard when the layer came; the root view
    // gives the keyboard back to it when the layer goes.
    property Item opener: null
    signal dialogLoaded(Item dialog)

    anchors.fill: parent
    visible: shown || opacity > 0
    opacity: shown ? 1 : 0
    // The fade, readable by tests.
    readonly property alias fade: fade
    Behavior on opacity { NumberAnimation { id: fade; duration: 120; easing.type: Easing.OutCubic } }

    readonly property string url: Screens.url(screenName)
    // Which of the two slots holds the current dialog; the other one is
    // empty or holds the dialog fading out.
    property int front: 0
    readonly property Loader frontSlot: front === 0 ? first : second
    readonly property Loader backSlot: front === 0 ? second : first

    function sameKey(a, b) {
        return a === b || (a !== undefined && a !== null && b !== undefined && b !== null && String(a) === String(b))
    }

    // Runs once the bindings behind `shown` and `key` have settled: the
    // first dialog learns its key; a dialog made for another key is
    // replaced. A layer fading out keeps its last dialog.
    function settle() {
        if (!shown || !frontSlot.item) return
        if (!frontSlot.keyed) {
            frontSlot.madeFor = key
            frontSlot.keyed = true
            return
        }
        if (sameKey(frontSlot.madeFor, key)) return
        replace()
    }

    function replace() {
        fadeIn.stop()
        fadeOut.stop()
        const leaving = frontSlot
        const coming = backSlot
        // A dialog still fading out from an earlier change goes at once.
        coming.leaving = false
        coming.opacity = 0
        leaving.leaving = true
        front = 1 - front
        coming.madeFor = key
        coming.keyed = true
        fadeOut.target = leaving
        fadeIn.target = coming
        fadeOut.start()
        fadeIn.start()
    }

    onKeyChanged: Qt.callLater(settle)
    onShownChanged: Qt.callLater(settle)
    onVisibleChanged: {
        if (visible) return
        fadeIn.stop()
        fadeOut.stop()
        for (const slot of [first, second]) {
            slot.leaving = false
            slot.opacity = 1
        }
    }

    NumberAnimation {
        id: fadeIn
        property: "opacity"
        from: 0
        to: 1
        duration: 120
        easing.type: Easing.OutCubic
    }
    NumberAnimation {
        id: fadeOut
        property: "opacity"
        from: 1
        to: 0
        duration: 120
        easing.type: Easing.OutCubic
        onFinished: {
            if (!target) return
            target.leaving = false
            target.opacity = 1
        }
    }

    Loader {
        id: first
        objectName: "dialogSlot0"
        readonly property bool isFront: layer.front === 0
        property bool leaving: false
        property var madeFor
        property bool keyed: false
        anchors.fill: parent
        active: layer.visible && (isFront || leaving)
        // The dialog on its way out is seen, not used.
        enabled: isFront
        focus: isFront
        source: layer.url
        sourceComponent: layer.url === "" ? layer.fallback : undefined
        onItemChanged: if (!item) keyed = false
        onLoaded: {
            if (!isFront) return
            layer.dialogLoaded(item)
            Qt.callLater(() => { if (layer.parent && layer.parent.focusTopDialog) layer.parent.focusTopDialog() })
        }
    }
    Loader {
        id: second
        objectName: "dialogSlot1"
        readonly property bool isFront: layer.front === 1
        property bool leaving: false
        property var madeFor
        property bool keyed: false
        anchors.fill: parent
        active: layer.visible && (isFront || leaving)
        enabled: isFront
        focus: isFront
        source: layer.url
        sourceComponent: layer.url === "" ? layer.fallback : undefined
        onItemChanged: if (!item) keyed = false
        onLoaded: {
            if (!isFront) return
            layer.dialogLoaded(item)
            Qt.callLater(() => { if (layer.parent && layer.parent.focusTopDialog) layer.parent.focusTopDialog() })
        }
    }
}
