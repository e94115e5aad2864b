import QtQuick
import Kestrand.Kit as K
import Kestrand.Settings

// The background service's strip in the status strip, only while the
// service needs the user: its message, "Details" and its action.
Loader {
    id: banner
    property var setup: SetupModel {}
    // The shell may hand its own ways to show the setup and to act; by
    // default the banner uses the setup model's.
    property var showDetails: null
    property var perform: null
    function details() { if (typeof showDetails === "function") showDetails(); else setup.showDetails() }
    function act() { if (typeof perform === "function") perform("turnOn"); else setup.performDaemon() }
    active: setup.showsDaemonBanner
    visible: active
    sourceComponent: K.StatusStrip {
        objectPrefix: "daemonBanner"
        width: banner.width
        message: banner.setup.daemonBannerMessage
        readonly property bool hasAction: banner.setup.daemonStep.actionTitle !== ""
        secondaryTitle: hasAction ? qsTr("Details") : ""
        secondary: hasAction ? function () { banner.details() } : null
        primaryTitle: hasAction ? banner.setup.daemonStep.actionTitle : qsTr("Details")
        primary: hasAction ? function () { banner.act() } : function () { banner.details() }
        primaryEnabled: !hasAction || banner.setup.daemonStep.busy !== true
    }
}
