import QtQuick
import Kestrand.Kit as K
import Kestrand.Fixtures
import Kestrand.Settings

// The setup dialog and the two banners of the status strip.
Rectangle {
    id: page
    property string fixtureName: "setup"
    property var variants: [
        { name: "needs-both", texts: ["Set up blocking", "The service is off.", "The filter is off.", "Turn on", "Close",
                                      "The Kestrand background service is off. Kestrand cannot start a block.",
                                      "Website blocking is off. Turn on the Kestrand filter.", "Details"],
          setup: function (state, root) { root.fixture.serviceStatus = "notInstalled"; root.fixture.filterStatus = "off" } },
        { name: "waiting", texts: ["The filter waits for an administrator’s password.", "sudo systemctl enable --now studio.velno.Kestrand.filter.service",
                                   "The Kestrand filter waits for an administrator’s password to block websites."],
          setup: function (state, root) { root.fixture.filterStatus = "waitingForApproval" } },
        { name: "held-not-saved", texts: ["The filter blocks websites by your latest plan, but it cannot save the plan.",
                                          "Free some disk space. Kestrand tries to save again every 30 seconds.",
                                          "The Kestrand filter blocks by your latest plan but can’t save it. Free some disk space."],
          setup: function (state, root) { root.fixture.health = "heldNotSaved" } },
        { name: "done", texts: ["Blocking works", "The service runs.", "The filter blocks websites.", "Done", "Check again"],
          setup: function (state, root) {} }
    ]
    property alias fixture: fixture
    color: K.Palette.pageBackground

    SettingsFixture { id: fixture }
    Column {
        anchors.bottom: parent.bottom
        width: parent.width
        DaemonStatusBanner { width: parent.width }
        FilterStatusBanner { width: parent.width }
    }
    SetupDialog { anchors.fill: parent }
}
