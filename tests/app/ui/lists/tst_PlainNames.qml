import QtQuick
import QtTest
import Kestrand.Kit as K
import Kestrand.Lists
import "../../../ui/support/Fixtures.js" as F

// Names the user typed show exactly as typed: a list named "<b>Work</b>"
// and an app named "<i>Chess</i>" show their tags, in the panel, the
// header, the detail and the entries, and in a question that names them.
Item {
    id: root
    width: 1000
    height: 640

    readonly property string workID: "3E2A1B0C-4D5E-4F60-8A7B-9C0D1E2F3A4B"

    Component {
        id: screenComponent
        ListsView { anchors.fill: parent }
    }
    Component {
        id: questionComponent
        K.ConfirmDialog {
            title: "Delete \u201c<b>Work</b>\u201d?"
            message: "Kestrand takes away the list and the websites in it. You cannot undo this."
            confirmTitle: "Delete list"
            cancelTitle: "Keep list"
        }
    }
    TextMetrics { id: metrics }

    TestCase {
        name: "PlainNames"
        when: windowShown

        function init() {
            K.AppState.reset()
            const lists = F.lists()
            lists.push(F.list(root.workID, "<b>Work</b>", "indigo", "", ["work.example"],
                              [{ bundleID: "org.example.Chess.desktop", name: "<i>Chess</i>", path: "" }],
                              { markText: "W" }))
            K.AppState.lists = lists
        }

        function textsShowing(item, part, found) {
            if (item.textFormat !== undefined && typeof item.text === "string" && item.text.indexOf(part) >= 0
                    && item.visible) {
                found.push(item)
            }
            for (let i = 0; i < item.children.length; ++i) textsShowing(item.children[i], part, found)
            return found
        }

        // Drawn as typed: plain text, about as wide as the whole text with
        // its tags (rich text would draw the name alone, less than half as
        // wide; hinting moves the measures by a few per cent).
        function verifyPlain(text) {
            compare(text.textFormat, Text.PlainText, text.text)
            metrics.font = text.font
            metrics.text = text.text
            verify(text.implicitWidth >= 0.85 * metrics.advanceWidth,
                   "\u201c" + text.text + "\u201d is drawn whole: " + text.implicitWidth + " < " + metrics.advanceWidth)
        }

        function test_list_and_app_names_show_their_tags() {
            const screen = createTemporaryObject(screenComponent, root)
            waitForRendering(screen)
            mouseClick(findChild(screen, "listRow_" + root.workID))
            waitForRendering(screen)
            const names = textsShowing(screen, "<b>Work</b>", [])
            // The panel's row, the header's title and the detail's name.
            verify(names.length >= 3, "found " + names.length)
            for (const text of names) verifyPlain(text)
            const apps = textsShowing(screen, "<i>Chess</i>", [])
            compare(apps.length, 1)
            verifyPlain(apps[0])
        }

        function test_question_shows_the_name_as_typed() {
            const dialog = createTemporaryObject(questionComponent, root)
            waitForRendering(dialog)
            const title = findChild(dialog, "confirmTitle")
            compare(title.text, "Delete \u201c<b>Work</b>\u201d?")
            verifyPlain(title)
        }
    }
}
