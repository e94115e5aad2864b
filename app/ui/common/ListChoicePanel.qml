import QtQuick
import Kestrand.Kit as K
import Kestrand.Common

// The lists to choose from, built-in ones under "Kestrand", the user's own
// under "Yours". The owner keeps the chosen ids; a row's click asks it to
// toggle one.
Column {
    id: panel
    property var lists: []
    property var chosen: []
    signal toggle(string listID)
    signal openList(string listID)

    function isBuiltIn(l) { return l.isBuiltIn === true || (l.isBuiltIn === undefined && !!l.symbol) }
    readonly property var builtIn: lists.filter(l => isBuiltIn(l))
    readonly property var own: lists.filter(l => !isBuiltIn(l))
    spacing: 8

    K.GroupLabel { text: qsTr("Kestrand") }
    ListChoiceGroup { objectName: "listChoiceGroup_builtIn"; lists: panel.builtIn; chosen: panel.chosen; onToggle: id => panel.toggle(id); onOpenList: id => panel.openList(id) }
    Item { visible: panel.own.length > 0; width: 1; height: 2 }
    K.GroupLabel { visible: panel.own.length > 0; text: qsTr("Yours") }
    ListChoiceGroup {
        objectName: "listChoiceGroup_own"
        visible: panel.own.length > 0
        lists: panel.own
        chosen: panel.chosen
        onToggle: id => panel.toggle(id)
        onOpenList: id => panel.openList(id)
    }
}
