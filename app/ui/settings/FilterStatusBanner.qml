import QtQuick
import Kestrand.Kit as K
import Kestrand.Settings

// The filter's strip in the status strip, only while the filter needs the
// user: its message, "Details" and its action.
Loader {
    id: banner
    property var setup: SetupModel {}
    active: setup.showsFilterBanner
    visible: active
    sourceComponent: K.StatusStrip {
        objectPrefix: "filterBanner"
        width: banner.width
        message: banner.setup.filterBannerMessage
        readonly property bool hasAction: banner.setup.filterBannerStep.actionTitle !== ""
        secondaryTitle: hasAction ? qsTr("Details") : ""
        secondary: hasAction ? function () { banner.setup.showDetails() } : null
        primaryTitle: hasAction ? banner.setup.filterBannerStep.actionTitle : qsTr("Details")
        primary: hasAction ? function () { banner.setup.performFilter() } : function () { banner.setup.showDetails() }
    }
}
