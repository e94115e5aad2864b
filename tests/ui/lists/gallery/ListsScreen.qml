import QtQuick
import Kestrand.Kit as K
import Kestrand.Lists
import "../../support/Fixtures.js" as F

// The Lists screen: a list of the user's own, a built-in list with a
// switched-off site, a locked list and a new empty list.
ListsView {
    id: screen
    property string fixtureName: "lists"
    property size fixtureSize: Qt.size(1000, 640)
    property var variants: [
        { name: "own", texts: ["Deep work", "Made by you · 3 websites · 1 app", "APPS", "WEBSITES", "Chess", "youtube.com", "Search this list", "+ Add websites & apps"],
          setup: function (state, root) { state.lists = F.lists(); root.select(F.deepWork) } },
        { name: "built-in", texts: ["Social networks", "Made by Kestrand · 5 websites", "facebook.com", "Yours", "News"],
          setup: function (state, root) { state.lists = F.lists() } },
        { name: "locked", texts: ["Locked by “Morning focus”", "Gambling"],
          setup: function (state, root) {
              state.lists = F.lists()
              state.blocks = [F.block("A1B2C3D4-0000-4000-8000-000000000001", "Morning focus", "soft", 60, F.forever(), [F.gambling], new Date())]
              root.select(F.gambling)
          } },
        { name: "new-list", texts: ["Untitled list", "Nothing in this list yet", "Add websites & apps"],
          setup: function (state, root) {
              const lists = F.lists()
              lists.push(F.list(F.unnamed, "", "indigo", "", [], [], { markText: "" }))
              state.lists = lists
              root.select(F.unnamed)
          } }
    ]
}
