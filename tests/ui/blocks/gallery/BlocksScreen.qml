import QtQuick
import Kestrand.Kit as K
import Kestrand.Blocks
import Kestrand.Fixtures
import "../../support/Fixtures.js" as F

// The Blocks screen: cards, the empty state, the form, and no plan.
BlocksView {
    id: screen
    property string fixtureName: "blocks"
    property size fixtureSize: Qt.size(900, 640)
    runsClock: false
    readonly property KeyEvents keys: KeyEvents {}
    function key(code) {
        keys.press(screen, code, false)
        keys.release(screen, code, false)
    }
    // The gallery's window is never active: Tab starts from the screen's
    // first control rather than from nothing.
    function tabTo(name) {
        if (!screen.Window.activeFocusItem) K.KeyboardFocus.giveFirst(screen)
        for (let i = 0; i < 40; ++i) {
            const focused = screen.Window.activeFocusItem
            if (focused && focused.objectName === name) return
            key(Qt.Key_Tab)
        }
    }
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
        // Tabbed to the hard lock at the bottom of the form: the form has
        // scrolled it into view and its ring shows.
        { name: "form-keyboard", texts: ["Soft lock", "Hard lock", "You cannot stop the block before it ends."],
          setup: function (state, root) {
              state.lists = F.lists()
              state.hasPlan = true
              root.screenModel.isMakingBlock = true
              // After the form has given its first control the keyboard.
              Qt.callLater(() => root.tabTo("lockMode_hard"))
          } },
        // The unit list opened by keys, its place moved down to days.
        { name: "duration-units-keyboard", texts: ["minutes", "hours", "days"],
          setup: function (state, root) {
              state.lists = F.lists()
              state.hasPlan = true
              root.screenModel.isMakingBlock = true
              Qt.callLater(() => {
                  root.tabTo("durationField")
                  root.key(Qt.Key_Space)
                  root.tabTo("durationUnitField")
                  root.key(Qt.Key_Space)
                  root.key(Qt.Key_Down)
              })
          } },
        // A card tabbed to: the card's own ring.
        { name: "cards-keyboard", texts: ["Morning focus", "Evening quiet"],
          setup: function (state, root) {
              const now = new Date()
              root.now = now
              state.lists = F.lists()
              state.hasPlan = true
              state.blocks = [
                  F.block("A1B2C3D4-0000-4000-8000-000000000001", "Morning focus", "soft", 1800, F.timed(2, "hours"), [F.social, F.deepWork], now),
                  F.block("A1B2C3D4-0000-4000-8000-000000000002", "Evening quiet", "hard", 7200, F.forever(), [F.gambling], now)
              ]
              Qt.callLater(() => root.tabTo("blockCard_A1B2C3D4-0000-4000-8000-000000000002"))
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
