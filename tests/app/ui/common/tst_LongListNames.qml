import QtQuick
import QtTest
import Kestrand.Kit as K
import Kestrand.Fixtures
import Kestrand.Blocks
import Kestrand.Schedules
import "../../../ui/support/Fixtures.js" as F

// A person's own list with a long name stays inside its row of the list
// choice, cut before "Edit", in both forms that show the choice: the new
// block form and the schedule editor.
Item {
    id: root
    // The detail beside the sidebar of a window at its least size.
    width: 770
    height: 640

    // 80 characters: the end of it cannot show.
    readonly property string longName: "Everything that keeps me from finishing my thesis, collected over one whole year"
    readonly property string longID: "3E5F7A9B-1C2D-4E6F-8A0B-2C4D6E8F0A13"

    Component {
        id: blocksComponent
        BlocksView { anchors.fill: parent; runsClock: false }
    }
    Component {
        id: schedulesComponent
        Item {
            anchors.fill: parent
            property alias fixture: fixture
            ScheduleFixture { id: fixture; zone: "Europe/Berlin"; now: "2026-12-14T10:00:00" }
            SchedulesView { anchors.fill: parent }
        }
    }

    TestCase {
        name: "LongListNames"
        when: windowShown

        function init() {
            K.AppState.reset()
        }

        function newBlockForm() {
            K.AppState.lists = F.lists().concat([F.list(root.longID, root.longName, "sage", "", ["a.example"], [], { markText: "EV" })])
            K.AppState.hasPlan = true
            const screen = createTemporaryObject(blocksComponent, root)
            screen.screenModel.isMakingBlock = true
            tryVerify(() => screen.form !== null)
            return screen
        }
        function scheduleEditor() {
            const screen = createTemporaryObject(schedulesComponent, root)
            screen.fixture.ownLists = [root.longName]
            screen.fixture.schedules = []
            waitForRendering(screen)
            mouseClick(findChild(screen, "emptyNewScheduleButton"))
            const panel = findChild(screen, "scheduleListChoice")
            tryVerify(() => panel && panel.lists.length > 0)
            return screen
        }

        function box(item) {
            const p = item.mapToItem(root, 0, 0)
            return { left: p.x, right: p.x + item.width }
        }

        function test_long_name_ends_before_edit_data() {
            return [{ tag: "new block form", make: newBlockForm }, { tag: "schedule editor", make: scheduleEditor }]
        }
        function test_long_name_ends_before_edit(data) {
            const screen = data.make()
            waitForRendering(screen)
            const panel = findChild(screen, "listChoiceGroup_own")
            verify(panel && panel.visible)
            const list = panel.lists.find(l => l.name === root.longName)
            verify(list, "the long-named list is offered")
            compare(list.name.length, 80)
            const name = findChild(screen, "listChoiceName_" + list.id)
            const edit = findChild(screen, "listChoiceEdit_" + list.id)
            const row = findChild(screen, "listChoice_" + list.id).parent
            verify(name && edit && row)
            verify(name.truncated, "the name is cut with an ellipsis")
            verify(box(name).right <= box(edit).left, "the name ends at " + box(name).right + ", Edit starts at " + box(edit).left)
            verify(box(name).left >= box(row).left && box(name).right <= box(row).right, "the name stays inside its row")
            verify(box(edit).right <= box(row).right, "Edit stays inside its row")
        }
    }
}
