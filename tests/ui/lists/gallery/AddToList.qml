import QtQuick
import Kestrand.Kit as K
import Kestrand.Lists
import "../../support/Fixtures.js" as F

// The add-to-list dialog over a page: a pasted list, and the apps tab.
Rectangle {
    id: page
    property string fixtureName: "add-to-list"
    property size fixtureSize: Qt.size(1000, 640)
    color: K.Palette.pageBackground
    property var variants: [
        { name: "websites", texts: ["Add to “News”", "2 new · 1 already in the list · 1 not an address", "Add 2 websites"],
          setup: function (state, root) { root.open("https://www.a.com/x\na.com\nfoo bar\nb.com\nbbc.co.uk") } },
        { name: "empty", texts: ["Add to “News”", "Paste as many addresses as you like.", "Add"],
          setup: function (state, root) { root.open("") } },
        { name: "apps", texts: ["Pick the apps Kestrand keeps closed while the block runs.", "Search your apps"],
          setup: function (state, root) { root.open(""); root.showApps() } }
    ]
    property var dialog: null
    function open(text) {
        dialog = dialogComponent.createObject(page, { list: F.lists()[4] })
        dialog.model.text = text
    }
    function showApps() { dialog.model.tab = "apps" }
    Component {
        id: dialogComponent
        AddToListDialog {}
    }
}
