import QtQuick
import Kestrand.Kit as K
import Kestrand.Lists
import "../../support/Fixtures.js" as F

// The Lists screen as wide as it is in the smallest window, with an
// 80-character list name and a long host: both end in "…" in their boxes.
ListsView {
    id: screen
    property string fixtureName: "lists-narrow"
    property size fixtureSize: Qt.size(1000 - 230, 640)
    readonly property string longName: "Long name ".repeat(8).trim() + "!"
    property var variants: [
        { name: "long-names", texts: ["Made by you · 2 websites", "Yours", "Search this list"],
          setup: function (state, root) {
              const lists = F.lists()
              lists.push(F.list(F.unnamed, root.longName, "indigo", "", ["averyveryverylonghostname".repeat(3) + ".example.com", "a.com"],
                                [], { markText: "LN" }))
              state.lists = lists
              root.select(F.unnamed)
          } }
    ]
}
