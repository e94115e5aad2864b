import QtQuick
import QtQuick.Controls.Basic as C
import Kestrand.Kit as K
import Kestrand.Blocks

// The Blocks section: the running blocks as cards with live countdowns, the
// new-block form in their place, the empty state, or the placeholder while
// the service cannot report its plan.
Rectangle {
    id: view
    // The moment every card counts down from; the clock sets it each second.
    property date now: new Date()
    // The screen's own one-second clock; tests drive `tick` by hand.
    property bool runsClock: true
    // Shows another section of the window ("lists", "schedules", ...); the
    // window hands it in.
    property var openSection: function (section) {}

    // The screen's state and its open form, for tests and the gallery.
    readonly property alias screenModel: screen
    readonly property var form: formLoader.item

    readonly property bool hasPlan: K.AppState.hasPlan === true
    readonly property var blocks: K.AppState.blocks || []
    property int startTicket: -1
    property var stopTickets: ({})

    color: K.Palette.pageBackground

    function tick(date) {
        view.now = date
        K.AppState.removeEndedBlocks(date)
    }

    function openList(listID) {
        K.AppState.listToOpen = listID
        view.openSection("lists")
    }

    // The control that opened the form, for the keyboard's way back.
    property Item formOpener: null
    function openForm() {
        const focused = view.Window.activeFocusItem
        view.formOpener = focused && K.KeyboardFocus.isWithinOrLost(view) ? focused : null
        screen.isMakingBlock = true
    }
    // When the form opens or closes (New block, Back, a start), the
    // keyboard that was in the screen goes to the form's first control, or
    // back to the control that opened the form if it shows again, else to
    // the first control of what shows now.
    function moveKeyboard() {
        if (!K.KeyboardFocus.isWithinOrLost(view)) return
        if (screen.isMakingBlock) {
            view.blocksBeforeStart = null
            if (view.form) K.KeyboardFocus.giveFirst(view.form)
            return
        }
        // A start shows the new block: the keyboard goes to its card (the
        // card shows once the plan that holds it comes in).
        if (view.showNewBlock()) return
        const opener = view.formOpener
        view.formOpener = null
        // The new block's card has it already (its plan came first).
        if (K.KeyboardFocus.isWithinOrNowhere(cards) && !K.KeyboardFocus.isLost(cards)) return
        K.KeyboardFocus.give(opener) || K.KeyboardFocus.giveFirst(content) || K.KeyboardFocus.giveFirst(header)
    }
    Connections {
        target: screen
        function onIsMakingBlockChanged() { Qt.callLater(view.moveKeyboard) }
    }

    // The ids of the blocks that ran when the last start was sent, until
    // the new block's card has the keyboard; null when no start waits.
    property var blocksBeforeStart: null
    function showNewBlock() {
        if (view.blocksBeforeStart === null || screen.isMakingBlock) return false
        const known = view.blocksBeforeStart
        for (let i = 0; i < cardRepeater.count; ++i) {
            const card = cardRepeater.itemAt(i)
            if (card && card.block && known.indexOf(card.block.id) < 0) {
                view.blocksBeforeStart = null
                return K.KeyboardFocus.give(card)
            }
        }
        return false
    }
    // When a card goes (its block ended early or ran out) with the keyboard
    // on it, the keyboard goes to the first control that shows: the next
    // card, or the empty screen's New block.
    function keepKeyboard() {
        if (screen.isMakingBlock || !K.KeyboardFocus.isWithinOrLost(view)) return
        if (view.showNewBlock()) return
        if (view.followEndedCard()) return
        if (view.cardsHadKeyboard && K.KeyboardFocus.isLost(view)) {
            K.KeyboardFocus.giveFirst(content) || K.KeyboardFocus.giveFirst(header)
        }
    }
    onBlocksChanged: Qt.callLater(view.keepKeyboard)
    // Whether the last control the keyboard rested on was on a card; a card
    // that goes leaves the keyboard on nothing, which does not count.
    property bool cardsHadKeyboard: false
    readonly property Item keyboardItem: view.Window.activeFocusItem
    onKeyboardItemChanged: {
        if (!K.KeyboardFocus.isLost(view)) view.cardsHadKeyboard = K.KeyboardFocus.isWithinOrNowhere(cards)
    }

    function confirmEndEarly(block) {
        // While its stop runs there is nothing to ask: a second stop would
        // not be sent.
        if (screen.isStopping(block.id)) return
        const q = BlocksText.endEarlyQuestion(block)
        // Whether the keyboard was on the card the question is about, so
        // that it can go on to the next card once this one goes.
        const focused = view.Window.activeFocusItem
        const fromCard = focused !== null && focused !== view.Window.contentItem
                         && K.KeyboardFocus.isWithinOrNowhere(cards)
        const id = K.AppState.askConfirmation(q.title, q.message, q.confirmTitle, q.cancelTitle)
        pendingStops[id] = { blockID: block.id, fromCard: fromCard }
    }
    property var pendingStops: ({})

    // The block ended early from its card with the keyboard, and the
    // card's place, until the card goes: the keyboard then goes to the card
    // that takes its place (the next one, else the one before), or to the
    // empty screen's New block. Meanwhile it rests where the question left
    // it (the screen's first control, as the card's button is busy).
    property var endedCard: null
    function followEndedCard() {
        const ended = view.endedCard
        if (ended === null) return false
        if (view.blocks.some(block => block.id === ended.blockID)) return false
        view.endedCard = null
        if (cardRepeater.count > 0) {
            return K.KeyboardFocus.give(cardRepeater.itemAt(Math.min(ended.index, cardRepeater.count - 1)))
        }
        return K.KeyboardFocus.giveFirst(content)
    }

    Timer {
        interval: 1000
        repeat: true
        running: view.runsClock && view.visible
        onTriggered: view.tick(new Date())
    }

    BlocksScreenModel {
        id: screen
        onStartRequested: (listIDs, lock, duration, start) => {
            const value = duration.kind === "forever" ? K.AppState.foreverDuration()
                                                      : K.AppState.timedDuration(duration.amount, duration.unit)
            view.blocksBeforeStart = view.blocks.map(block => block.id)
            view.startTicket = K.AppState.startBlock(listIDs, lock, value, start)
        }
        onStopRequested: blockID => {
            const tickets = view.stopTickets
            tickets[K.AppState.stopBlock(blockID)] = blockID
            view.stopTickets = tickets
        }
    }
    Connections {
        target: K.AppState
        function onCommandFinished(ticket, ok) {
            if (ticket === view.startTicket) {
                view.startTicket = -1
                if (!ok) view.blocksBeforeStart = null
                screen.finishStart(ok)
            } else if (view.stopTickets[ticket] !== undefined) {
                // A refused stop leaves the card: the keyboard has nothing to follow.
                if (!ok && view.endedCard !== null && view.endedCard.blockID === view.stopTickets[ticket]) view.endedCard = null
                screen.finishStop(view.stopTickets[ticket])
                delete view.stopTickets[ticket]
            }
        }
        function onConfirmationAccepted(id) {
            const pending = view.pendingStops[id]
            if (pending === undefined) return
            delete view.pendingStops[id]
            const index = view.blocks.findIndex(block => block.id === pending.blockID)
            view.endedCard = pending.fromCard && index >= 0 ? { blockID: pending.blockID, index: index } : null
            screen.stop(pending.blockID)
        }
    }

    K.SectionHeader {
        id: header
        width: parent.width
        title: qsTr("Your blocks")
        hasBack: screen.isMakingBlock
        onBack: screen.isMakingBlock = false
        actions: [
            K.FilledButton {
                objectName: "newBlockButton"
                visible: !screen.isMakingBlock && view.blocks.length > 0
                size: "small"
                text: qsTr("+ New block")
                onClicked: view.openForm()
            }
        ]
    }

    Item {
        id: content
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom

        Loader {
            id: formLoader
            objectName: "newBlockForm"
            anchors.fill: parent
            active: screen.isMakingBlock
            sourceComponent: NewBlockView {
                keyboardScope: view
                isStarting: screen.isStarting
                onStart: (listIDs, lock, duration) => screen.start(listIDs, lock, duration)
                onOpenList: listID => view.openList(listID)
                onOpenSection: section => view.openSection(section)
            }
        }

        C.ScrollView {
            id: cards
            objectName: "blockCards"
            anchors.fill: parent
            visible: !screen.isMakingBlock && view.hasPlan && view.blocks.length > 0
            contentWidth: availableWidth
            // The cards' own height with the padding below the last one.
            contentHeight: cardColumn.implicitHeight + 52
            C.ScrollBar.vertical.policy: C.ScrollBar.AsNeeded

            K.ReadableWidth {
                width: cards.availableWidth
                height: cardColumn.implicitHeight + 52
                Column {
                    id: cardColumn
                    x: 32
                    y: 26
                    width: parent.width - 64
                    spacing: 18
                    Column {
                        spacing: 6
                        width: parent.width
                        K.Label {
                            objectName: "runningTitle"
                            text: BlocksText.runningTitle(view.blocks.length)
                            size: 25
                            weight: Font.Bold
                        }
                        K.Label {
                            objectName: "reachSummary"
                            // Counted anew whenever the plan or the clock moves.
                            text: { view.now; view.blocks; return BlocksText.reachSummary(K.AppState.blockedSiteCount(), K.AppState.blockedAppCount()) }
                            size: 13.5
                            color: K.Palette.textSecondary
                        }
                        Item { width: 1; height: 4 }
                    }
                    Repeater {
                        id: cardRepeater
                        model: view.blocks
                        delegate: BlockCard {
                            required property var modelData
                            objectName: "blockCard_" + modelData.id
                            width: cardColumn.width
                            block: modelData
                            lists: K.AppState.listsOfBlock(modelData)
                            now: view.now
                            isStopping: screen.stopping.indexOf(modelData.id) >= 0
                            onEndEarly: view.confirmEndEarly(modelData)
                        }
                    }
                }
            }
        }

        EmptyBlocks {
            anchors.fill: parent
            visible: !screen.isMakingBlock && view.hasPlan && view.blocks.length === 0
            onNewBlock: view.openForm()
        }

        K.PlanUnavailable {
            objectName: "planUnavailable"
            anchors.fill: parent
            visible: !screen.isMakingBlock && !view.hasPlan
            // The service client's status word ("notRunning", ...).
            status: {
                const s = K.AppState.daemon ? K.AppState.daemon.status : "unknown"
                return typeof s === "string" ? s : s.name
            }
        }
    }
}
