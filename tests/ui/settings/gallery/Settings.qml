import QtQuick
import Kestrand.Kit as K
import Kestrand.Fixtures
import Kestrand.Settings

// The Settings screen in its main states: all working, blocking not working
// with Fix buttons, a lost plan, a plan the service cannot save, a filter that
// cannot save its plan, the release on day 3 and when it is ready.
Item {
    id: page
    property string fixtureName: "settings"
    property size fixtureSize: Qt.size(1000, 1100)
    property var variants: [
        { name: "working", texts: ["Blocking works", "On", "Launch at login", "0.1 (8)", "Last checked 5 minutes ago",
                                   "Your system’s package manager updates Kestrand."],
          setup: function (state, root) { root.fixture.lastCheckMinutesAgo = 5 } },
        { name: "not-working", texts: ["Blocking isn’t working", "Not installed", "Fix", "Not checked yet",
                                       "Websites aren’t being blocked. Fix turns on the filter. Your system asks for an administrator’s password only if the filter must be enabled first."],
          setup: function (state, root) {
              root.fixture.serviceStatus = "notInstalled"; root.fixture.filterStatus = "off"
              root.fixture.loginFailure = "The autostart folder is read-only."; root.fixture.notifyAllowed = false
          } },
        { name: "plan-lost", texts: ["Kestrand lost its saved plan", "Plan lost", "The state file is broken. Kestrand tries again every 30 seconds."],
          setup: function (state, root) { root.fixture.serviceStatus = "damaged"; root.fixture.serviceText = "The state file is broken." } },
        { name: "not-saving", texts: ["Not saving", "The background service cannot save the plan, so a restart would lose the latest changes. Kestrand tries again every 30 seconds."],
          setup: function (state, root) {
              root.fixture.serviceSaveProblem = "The background service cannot save the plan, so a restart would lose the latest changes."
          } },
        { name: "unreachable", texts: ["Kestrand can’t reach the filter", "No answer", "write to help@example.org."],
          setup: function (state, root) { root.fixture.health = "notReachable"; root.fixture.supportAddress = "help@example.org" } },
        { name: "held-not-saved", texts: ["Blocking works", "Not saved", "Free some disk space"],
          setup: function (state, root) { root.fixture.health = "heldNotSaved" } },
        { name: "release-day-3", texts: ["Hard locks", "Day 3 of 7", "Confirm today", "Keep hard locks"],
          setup: function (state, root) { root.fixture.releaseStartedDaysAgo = 2; root.fixture.confirmedDays = 2 } },
        { name: "release-ready", texts: ["You confirmed all 7 days", "Cancel all hard locks", "No hard lock lasts longer than 7 days."],
          setup: function (state, root) {
              root.fixture.releaseStartedDaysAgo = 8; root.fixture.confirmedDays = 7
              root.fixture.releaseFailure = "No hard lock lasts longer than 7 days."
          } },
        { name: "release-offer", texts: ["A hard lock runs for more than 7 days.", "Cancel all hard locks"],
          setup: function (state, root) { root.fixture.longHardLock = true } }
    ]
    property alias fixture: fixture

    SettingsFixture { id: fixture; now: "2026-12-14T10:00:00" }
    SettingsView { anchors.fill: parent }
}
