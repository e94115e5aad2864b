import QtQuick
import Kestrand.Kit as K

// The confirmation dialog over a page, and the placeholder for a plan the
// service cannot report.
Rectangle {
    id: page
    property string fixtureName: "kit-dialogs"
    property var variants: [
        { name: "confirm", texts: ["End “Deep work” now?", "End block", "Keep blocking"],
          setup: function (state, root) { root.showsConfirm = true } },
        { name: "plan-unavailable", texts: ["Kestrand cannot show your blocks", "The background service cannot report its plan."],
          setup: function (state, root) { root.planStatus = "notRunning" } },
        { name: "plan-unknown", texts: [],
          setup: function (state, root) { root.planStatus = "unknown" } }
    ]
    property bool showsConfirm: false
    property string planStatus: "unknown"
    color: K.Palette.pageBackground

    K.SectionHeader { width: parent.width; title: "Your blocks" }
    K.PlanUnavailable {
        y: 52
        width: parent.width
        height: parent.height - 52
        status: page.planStatus
    }
    K.ConfirmDialog {
        visible: page.showsConfirm
        title: "End “Deep work” now?"
        message: "The websites and apps of this block open again. You can start a new block at any time."
        confirmTitle: "End block"
        cancelTitle: "Keep blocking"
    }
}
