import QtQuick
import Kestrand.Kit as K
import Kestrand.Settings

// The filter's strip in the status strip, only while the filter needs the
// user: its message, "Details" and its action.
Loader {
    id: banner
    property var setup: SetupModel {}
    // The shell may hand its own ways to show the setup and to act; by
    // default the banner uses the setup model's.
    property var showDetails: null
    property var perform: null
    function details() { if (typeof showDetails === "function") showDetails(); else setup.showDetails() }
    function act() {
        if (typeof perform === "function") perform(setup.filterBannerStep.action)
        else setup.performFilterBanner()
    }
    active: setup.showsFilterBanner
    visible: active
    sourceComponent: K.StatusStrip {
        objectPrefix: "filterBanner"
        width: banner.width
        message: banner.setup.filterBannerMessage
        readonly property bool hasAction: banner.setup.filterBannerStep.actionTitle !== ""
        secondaryTitle: hasAction ? qsTr("Details") : ""
        secondary: hasAction ? function () { banner.details() } : null
        primaryTitle: hasAction ? banner.setup.filterBannerStep.actionTitle : qsTr("Details")
        primary: hasAction ? function () { banner.act() } : function () { banner.details() }
        primaryEnabled: !hasAction || banner.setup.filterBannerStep.busy !== true
    }
}
