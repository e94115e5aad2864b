import QtQuick
import Kestrand.Kit as K
import Kestrand.Blocks
import "../../support/Fixtures.js" as F

// The Blocks screen: cards, the empty state, the form, and no plan.
BlocksView {
    id: screen
    property string fixtureName: "blocks"
    property size fixtureSize: Qt.size(900, 640)
    runsClock: false
    property var variants: [
        { name: "cards", texts: ["2 blocks running", "Morning focus", "1h 30m left", "End early…", "Evening quiet", "No end",
                                 "Can’t be stopped until it ends", "17 websites and 1 app are out of reach right now."],
          setup: function (state, root) {
              const now = new Date()
              root.now = now
              state.lists = F.lists()
              state.hasPlan = true
              state.blockedSites = 17
              state.blockedApps = 1
              state.blocks = [
                  F.block("A1B2C3D4-0000-4000-8000-000000000001", "Morning focus", "soft", 1800, F.timed(2, "hours"), [F.social, F.deepWork], now),
                  F.block("A1B2C3D4-0000-4000-8000-000000000002", "Evening quiet", "hard", 7200, F.forever(), [F.gambling], now)
              ]
          } },
        { name: "empty", texts: ["Nothing is blocked right now", "New block"],
          setup: function (state, root) { state.hasPlan = true } },
        { name: "no-plan", texts: ["Kestrand cannot show your blocks"],
          setup: function (state, root) { state.daemon.status = "notRunning" } },
        { name: "form", texts: ["Make a little room.", "Lists to block", "Deep work", "Yours", "2 hours", "Ends automatically.",
                                "Or set a weekly schedule", "Social networks, Deep work · 2 hours · Soft lock", "Start blocking"],
          setup: function (state, root) {
              // First of the person's own lists, one with an 80-character name.
              const lists = F.lists()
              lists.splice(3, 0, F.list("3E5F7A9B-1C2D-4E6F-8A0B-2C4D6E8F0A13",
                  "Everything that keeps me from finishing my thesis, collected over one whole year",
                  "sage", "", ["a.example"], [], { markText: "EV" }))
              state.lists = lists
              state.hasPlan = true
              root.screenModel.isMakingBlock = true
              root.form.model.toggle(F.deepWork)
              root.form.model.toggle(F.social)
          } },
        { name: "duration-editor", texts: ["Timed", "Forever", "hours", "Ends ", "Done"],
          setup: function (state, root) {
              state.lists = F.lists()
              state.hasPlan = true
              root.screenModel.isMakingBlock = true
              root.form.durationField.openEditor()
          } }
    ]
}
