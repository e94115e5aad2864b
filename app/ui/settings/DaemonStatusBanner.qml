import QtQuick
import Kestrand.Kit as K
import Kestrand.Settings

// The background service's strip in the status strip, only while the
// service needs the user: its message, "Details" and its action.
Loader {
    id: banner
    property var setup: SetupModel {}
    active: setup.showsDaemonBanner
    visible: active
    sourceComponent: K.StatusStrip {
        objectPrefix: "daemonBanner"
        width: banner.width
        message: banner.setup.daemonBannerMessage
        readonly property bool hasAction: banner.setup.daemonStep.actionTitle !== ""
        secondaryTitle: hasAction ? qsTr("Details") : ""
        secondary: hasAction ? function () { banner.setup.showDetails() } : null
        primaryTitle: hasAction ? banner.setup.daemonStep.actionTitle : qsTr("Details")
        primary: hasAction ? function () { banner.setup.performDaemon() } : function () { banner.setup.showDetails() }
    }
}
