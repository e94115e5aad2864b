// Every control that commits a change, under every way a hand or a keyboard
// sends more than one deliberate act: a held key (at the X server's usual
// repeat and at a fast one), two quick taps (and three a little slower
// where the control asks a question), a burst of two or three clicks,
// also where the next surface's button opens under the pointer.
// Each control is one row, which runs the inputs as a table against one
// start of the app (the X server's key repeat set for each hold): before
// each input the row brings the screen back to where the control shows
// (starting the app anew only when an input left it where it cannot come
// back) and waits until the control takes a deliberate press (the app's
// probe asks its gates), and after it checks what the screen shows. The
// app and the X server share one processor (see LiveApp).

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "LiveApp.h"
#include "LiveEnvironment.h"
#include "messages/MessageJson.h"
#include "plan/PlanJson.h"

namespace kestrand::live {
namespace {

using namespace std::chrono_literals;

// One way to press a control more than once.
struct Input {
    enum class Kind { hold, taps, clicks };
    Kind kind;
    std::string key;  // for a hold or taps
    int count = 1;
    std::chrono::milliseconds span{0};  // a hold's length, or from one press to the next
    KeyRepeat repeat = defaultRepeat;  // for a hold

    bool byPointer() const { return kind == Kind::clicks; }
    std::string name() const {
        const std::string ms = std::to_string(span.count()) + " ms";
        switch (kind) {
        case Kind::hold: return key + " held " + ms + " (" + repeat.name + ")";
        case Kind::taps: return std::to_string(count) + " taps of " + key + " " + ms + " apart";
        case Kind::clicks: return std::to_string(count) + " clicks " + ms + " apart";
        }
        return {};
    }
};

// Each key held at Xvfb's usual repeat and at a fast desktop's.
std::vector<Input> holds() {
    std::vector<Input> out;
    for (const auto& repeat : {defaultRepeat, fastRepeat}) {
        for (const char* key : {"Return", "space", "KP_Enter"}) out.push_back({Input::Kind::hold, key, 1, 1500ms, repeat});
    }
    return out;
}

// Return at each gap; keypad Enter, which the same handlers and shortcuts
// take, at the two ends.
std::vector<Input> taps() {
    std::vector<Input> out;
    for (const auto gap : {40ms, 60ms, 100ms, 150ms}) out.push_back({Input::Kind::taps, "Return", 2, gap});
    for (const auto gap : {40ms, 150ms}) out.push_back({Input::Kind::taps, "KP_Enter", 2, gap});
    return out;
}

// Where a press asks a question: three taps of Return far enough apart that
// the third comes after the question has shown long enough, each within
// the double-click interval of the one before.
std::vector<Input> questionTaps() {
    return {{Input::Kind::taps, "Return", 3, 250ms}, {Input::Kind::taps, "Return", 3, 300ms}};
}

std::vector<Input> bursts() {
    return {{Input::Kind::clicks, "", 2, 100ms},
            {Input::Kind::clicks, "", 2, 300ms},
            {Input::Kind::clicks, "", 2, 390ms},
            {Input::Kind::clicks, "", 3, 250ms},
            {Input::Kind::clicks, "", 3, 300ms}};
}

const std::string ownListID = "6F9619FF-8B86-D011-B42D-00C04FC964FF";

// A list file with `lists` own lists ("List 1", …), the first with `sites`
// websites (site1.example, …).
std::string listFile(int lists, int sites) {
    std::string text = R"({"version": 1, "lists": [)";
    for (int i = 0; i < lists; ++i) {
        char id[40];
        std::snprintf(id, sizeof id, "6F9619FF-8B86-D011-B42D-00C04FC9%04X", 0x64FF - i);
        std::string siteArray;
        for (int s = 1; i == 0 && s <= sites; ++s) {
            siteArray += (s > 1 ? ", " : "") + std::string("\"site") + std::to_string(s) + ".example\"";
        }
        text += (i > 0 ? ", " : "") + std::string(R"({"id": ")") + id + R"(", "isBuiltIn": false, "name": "List )" +
                std::to_string(i + 1) + R"(", "color": "blue", "sites": [)" + siteArray +
                R"(], "apps": [], "disabledSites": [], "disabledApps": []})";
    }
    return text + "]}";
}

class CommittingControl : public testing::Test {
protected:
    LiveApp& app() { return *app_; }

    // Starts the app with this list file; `ready` brings a fresh app to
    // where every input begins (a block, a schedule, an open screen).
    void start(std::string lists, std::function<void()> ready) {
        lists_ = std::move(lists);
        ready_ = std::move(ready);
        restart();
    }
    // A fresh app and service, for when an input left the app where the
    // row cannot bring it back (a fault deleted what the row presses on).
    void restart() {
        app_.reset();
        folder_ = std::make_unique<test::TestFolder>();
        app_ = std::make_unique<LiveApp>(LiveEnvironment::x(), folder_->path(), lists_);
        app().resizeWindow(1100, 760);
        if (ready_) ready_();
    }

    // The inputs of a row: the holds and the taps (and the longer taps for
    // a control that asks), and for a control a pointer reaches the clicks.
    std::vector<Input> inputs(bool keys, bool pointer, bool asks = false) const {
        std::vector<Input> out;
        if (keys) {
            out = holds();
            const auto more = taps();
            out.insert(out.end(), more.begin(), more.end());
            if (asks) {
                const auto asking = questionTaps();
                out.insert(out.end(), asking.begin(), asking.end());
            }
        }
        if (pointer) {
            const auto more = bursts();
            out.insert(out.end(), more.begin(), more.end());
        }
        return out;
    }

    // Sends a key input to the control that has the keyboard, a pointer
    // input to `x`,`y`.
    void send(const Input& input, int x = 0, int y = 0) {
        switch (input.kind) {
        case Input::Kind::hold:
            LiveEnvironment::x().setKeyRepeat(input.repeat);
            app().holdKey(input.key, input.span);
            break;
        case Input::Kind::taps: app().tapKey(input.key, input.count, input.span); break;
        case Input::Kind::clicks: app().clicksAt(x, y, input.count, input.span); break;
        }
    }
    void send(const Input& input, const ShownItem& item) { send(input, item.centerX(), item.centerY()); }

    void open(const std::string& screen) {
        const auto link = app().waitForItem("sidebarLink_" + screen);
        ASSERT_TRUE(link) << app().logs();
        app().click(*link);
        app().settle(300ms);
    }

    // A deliberate act waits until the control has shown long enough to
    // take it, as a person who reads first does (the probe asks its gates).
    void ready(const std::string& name) {
        ASSERT_TRUE(app().waitUntilReady(name)) << name << " never became ready to take a press";
    }
    // Sends the input to the named control: keys once it has the keyboard
    // (by Tab), clicks at its place.
    void press(const Input& input, const std::string& name) {
        if (input.byPointer()) {
            const auto item = app().waitForItem(name);
            ASSERT_TRUE(item) << name << " does not show";
            ASSERT_NO_FATAL_FAILURE(ready(name));
            send(input, *item);
        } else {
            ASSERT_TRUE(app().focusByTab(name)) << name << " takes no keyboard; it is on " << app().focusName();
            ASSERT_NO_FATAL_FAILURE(ready(name));
            send(input);
        }
    }
    // One plain click on the named control.
    void clickOn(const std::string& name) {
        const auto item = app().waitForItem(name);
        ASSERT_TRUE(item) << name << " does not show";
        ASSERT_NO_FATAL_FAILURE(ready(name));
        app().click(*item);
    }

    // Closes a question or menu the input left open, as a user would.
    void dismiss() {
        const auto open = [&] { return !(app().items("confirmButton").empty() && app().items("deleteListItem").empty()); };
        for (int i = 0; i < 3 && open(); ++i) {
            app().key("Escape");
            test::waitUntil([&] { return !open(); }, 500ms);
        }
    }

    bool questionOpen() { return app().waitForCount("confirmButton", 1, 1s); }
    // Nothing more happens for a moment after the input: a second act
    // would come with the input's own events.
    void quiet() { app().settle(250ms); }

    std::string lists_;
    std::function<void()> ready_;
    std::unique_ptr<test::TestFolder> folder_;
    std::unique_ptr<LiveApp> app_;
};

// --- a list's "Delete…" and its question --------------------------------------

// "Delete…" in the row menu of the own list only asks: the question is open
// and the list still there. The clicks land where the question's "Delete
// list" opens: the menu is opened by a right click at the place that puts
// "Delete…" over that button.
TEST_F(CommittingControl, DeleteInARowMenuOnlyAsks) {
    start(listFile(8, 0), [&] { open("lists"); });
    // Where the question's "Delete list" shows.
    const auto row = app().waitForItem("listRow_" + ownListID);
    ASSERT_TRUE(row) << app().logs();
    app().click(*row);
    app().key("shift+F10");
    ASSERT_NO_FATAL_FAILURE(clickOn("deleteListItem"));
    ASSERT_TRUE(questionOpen()) << app().logs();
    ASSERT_NO_FATAL_FAILURE(ready("confirmButton"));
    const auto confirm = *app().waitForItem("confirmButton");
    dismiss();
    std::optional<std::pair<int, int>> found;  // where the right click opens the menu so
    for (const Input& input : inputs(true, true, true)) {
        SCOPED_TRACE(input.name());
        if (app().items("listRow_" + ownListID).empty()) restart();
        const auto own = app().waitForItem("listRow_" + ownListID);
        ASSERT_TRUE(own) << app().logs();
        if (input.byPointer()) {
            // The menu opens at the pointer: a right click on an own list's
            // row at the place that puts "Delete…" over "Delete list" (found
            // by moving the click by how far the item missed).
            const auto rows = app().items("listRow_6F9619FF-8B86-D011-B42D-00C04FC9????");
            // Inside "Delete list" near its start, the side nearer the lists.
            const int clickX = confirm.x + std::min(12, confirm.width / 4);
            const int clickY = confirm.centerY();
            int atX = found ? found->first : own->centerX();
            int atY = found ? found->second : own->centerY();
            std::optional<ShownItem> menuItem;
            std::string tried;
            for (int attempt = 0; attempt < 4; ++attempt) {
                app().xdo({"mousemove", std::to_string(atX), std::to_string(atY), "click", "3"});
                menuItem = app().waitForItem("deleteListItem");
                ASSERT_TRUE(menuItem) << app().logs();
                tried += " at " + std::to_string(atX) + "," + std::to_string(atY) + " the item is " +
                         std::to_string(menuItem->x) + "," + std::to_string(menuItem->y) + " " +
                         std::to_string(menuItem->width) + "x" + std::to_string(menuItem->height) + ";";
                const ShownItem shown = *menuItem;
                if (clickX > shown.x + 2 && clickX < shown.x + shown.width - 2 && clickY > shown.y + 2 &&
                    clickY < shown.y + shown.height - 2) {
                    break;
                }
                app().key("Escape");
                test::waitUntil([&] { return app().items("deleteListItem").empty(); }, 500ms);
                menuItem.reset();
                // Moved by the miss, and kept on an own list's row.
                atX = std::clamp(atX + clickX - shown.centerX(), own->x + 2, own->x + own->width - 3);
                atY += clickY - shown.centerY();
                const auto onRow = std::any_of(rows.begin(), rows.end(), [&](const ShownItem& r) {
                    return atY >= r.y + 2 && atY <= r.y + r.height - 3;
                });
                ASSERT_TRUE(onRow) << "no own list's row lies where the menu would open under the question:" << tried;
            }
            ASSERT_TRUE(menuItem) << "\"Delete…\" does not open over \"Delete list\":" << tried
                                  << " \"Delete list\" is at " << confirm.x << "," << confirm.y;
            found = {atX, atY};
            ASSERT_NO_FATAL_FAILURE(ready("deleteListItem"));
            const auto before = app().items("listRow_*_name").size();
            send(input, clickX, clickY);
            quiet();
            EXPECT_TRUE(questionOpen()) << "the question was answered or never asked";
            EXPECT_EQ(app().items("listRow_*_name").size(), before) << "a list is gone";
        } else {
            app().click(*own);
            app().settle(100ms);
            app().key("shift+F10");
            ASSERT_TRUE(app().waitForItem("deleteListItem")) << app().logs();
            app().key("Down");
            ASSERT_NO_FATAL_FAILURE(ready("deleteListItem"));
            send(input);
            quiet();
            EXPECT_TRUE(questionOpen()) << "the question was answered or never asked";
            EXPECT_EQ(app().items("listRow_" + ownListID).size(), 1u) << "the list is gone";
        }
        dismiss();
    }
}

// "Keep list" answers once: the question closes, the list stays, and
// nothing the question leaves behind (the row, its menu) acts on the rest.
TEST_F(CommittingControl, KeepListKeepsTheListAndAsksNothingMore) {
    start(listFile(2, 0), [&] { open("lists"); });
    for (const Input& input : inputs(true, true)) {
        SCOPED_TRACE(input.name());
        if (app().items("listRow_" + ownListID).empty()) restart();
        const auto own = app().waitForItem("listRow_" + ownListID);
        ASSERT_TRUE(own) << app().logs();
        app().click(*own);
        app().settle(100ms);
        app().key("shift+F10");
        ASSERT_NO_FATAL_FAILURE(clickOn("deleteListItem"));
        ASSERT_TRUE(questionOpen()) << app().logs();
        ASSERT_NO_FATAL_FAILURE(press(input, "confirmCancelButton"));
        quiet();
        EXPECT_TRUE(app().items("confirmButton").empty()) << "the question is still open";
        EXPECT_EQ(app().items("listRow_" + ownListID).size(), 1u) << "the list is gone";
        EXPECT_TRUE(app().items("deleteListItem").empty()) << "the input opened the menu again";
        dismiss();
    }
}

// "Delete list" deletes one list, and asks nothing more.
TEST_F(CommittingControl, DeleteListDeletesOneList) {
    // One own list for each input, and one more.
    const int lists = static_cast<int>(inputs(true, true).size()) + 1;
    start(listFile(lists, 0), [&] { open("lists"); });
    for (const Input& input : inputs(true, true)) {
        SCOPED_TRACE(input.name());
        auto own = app().items("listRow_6F9619FF-8B86-D011-B42D-00C04FC9????");
        if (own.size() < 2) {
            restart();
            own = app().items("listRow_6F9619FF-8B86-D011-B42D-00C04FC9????");
        }
        ASSERT_FALSE(own.empty()) << app().logs();
        const auto before = app().items("listRow_*_name").size();
        const auto top = *std::min_element(own.begin(), own.end(), [](auto& a, auto& b) { return a.y < b.y; });
        app().click(top);
        app().settle(100ms);
        app().key("shift+F10");
        ASSERT_NO_FATAL_FAILURE(clickOn("deleteListItem"));
        ASSERT_TRUE(questionOpen()) << app().logs();
        ASSERT_NO_FATAL_FAILURE(press(input, "confirmButton"));
        EXPECT_TRUE(app().waitForCount("listRow_*_name", before - 1, 2s)) << "lists before: " << before;
        quiet();
        EXPECT_EQ(app().items("listRow_*_name").size(), before - 1) << "lists before: " << before;
        EXPECT_TRUE(app().items("confirmButton").empty()) << "a question is open";
        dismiss();
    }
}

// --- a block's "End early…" and its question ---------------------------------

std::string startBlock(LiveApp& app, const std::string& name, bool hard = false, double seconds = 3600) {
    auto block = test::blockStartingNow(seconds, name);
    block.hard = hard;
    return app.callService("startBlockWithBlock:reply:", test::blockJson(block));
}

// "End early…" only asks: the block runs on, and a key leaves the question
// open (the last click of a burst may land on the backdrop, which cancels).
TEST_F(CommittingControl, EndEarlyOnlyAsks) {
    start(listFile(1, 0), [&] {
        startBlock(app(), "Deep work");
        open("blocks");
        ASSERT_TRUE(app().waitForItem("endEarlyButton")) << app().logs();
    });
    for (const Input& input : inputs(true, true, true)) {
        SCOPED_TRACE(input.name());
        if (app().items("endEarlyButton").size() != 1) restart();
        ASSERT_NO_FATAL_FAILURE(press(input, "endEarlyButton"));
        quiet();
        if (!input.byPointer()) {
            EXPECT_TRUE(questionOpen()) << "the question was answered or never asked";
        }
        EXPECT_EQ(app().items("endEarlyButton").size(), 1u) << "the block ended";
        dismiss();
    }
}

// The question's "End block" ends one block, and the next card's "End
// early…" that takes the keyboard or stands under the pointer asks nothing.
TEST_F(CommittingControl, EndBlockEndsOneBlock) {
    // One block for each input, and one more: the app learns of a block
    // the service started only at its next poll, so none starts between
    // inputs (a fault that ended more gets a fresh app).
    const auto count = inputs(true, true).size() + 1;
    start(listFile(1, 0), [&] {
        for (std::size_t i = 0; i < count; ++i) startBlock(app(), "Block " + std::to_string(i + 1));
        open("blocks");
        ASSERT_TRUE(app().waitForCount("endEarlyButton", count)) << app().logs();
    });
    for (const Input& input : inputs(true, true)) {
        SCOPED_TRACE(input.name());
        if (app().items("endEarlyButton").size() < 2) restart();
        const auto before = app().items("endEarlyButton").size();
        ASSERT_NO_FATAL_FAILURE(clickOn("endEarlyButton"));
        ASSERT_TRUE(questionOpen()) << app().logs();
        ASSERT_NO_FATAL_FAILURE(press(input, "confirmButton"));
        EXPECT_TRUE(app().waitForCount("endEarlyButton", before - 1, 2s)) << "the block did not end";
        quiet();
        EXPECT_EQ(app().items("endEarlyButton").size(), before - 1) << "not one block ended; blocks before: " << before;
        EXPECT_TRUE(app().items("confirmButton").empty()) << "a question is open";
        dismiss();
    }
}

// --- starting a block from the form ------------------------------------------

class StartingABlock : public CommittingControl {
protected:
    // The new-block form with the list chosen and the lock mode set.
    void openForm(bool hard) {
        const auto emptyButton = app().items("emptyNewBlockButton");
        const auto headerButton = app().items("newBlockButton");
        ASSERT_FALSE(emptyButton.empty() && headerButton.empty()) << app().logs();
        app().click(emptyButton.empty() ? headerButton.front() : emptyButton.front());
        ASSERT_TRUE(app().waitForItem("durationField")) << app().logs();
        const auto choice = app().waitForItem("listChoice_" + ownListID);
        ASSERT_TRUE(choice) << app().logs();
        app().click(*choice);
        const auto mode = app().waitForItem(hard ? "lockMode_hard" : "lockMode_soft");
        ASSERT_TRUE(mode) << app().logs();
        app().click(*mode);
        app().settle(100ms);
    }
    std::size_t blocks() { return app().items("blockCard_*").size(); }
    void backToBlocks() {
        dismiss();
        // The form's fields show while the form does.
        if (!app().items("durationField").empty()) {
            app().key("Escape");
            app().settle(200ms);
        }
        if (!app().items("durationField").empty()) open("blocks");
    }
};

// "Start blocking" starts one block, and the press does not go on to the
// new card.
TEST_F(StartingABlock, StartBlockingStartsOne) {
    for (const bool hard : {false, true}) {
        start(listFile(1, 0), [&] { open("blocks"); });
        for (const Input& input : inputs(true, true)) {
            SCOPED_TRACE(input.name() + (hard ? " (hard)" : " (soft)"));
            const auto before = blocks();
            ASSERT_NO_FATAL_FAILURE(openForm(hard));
            ASSERT_NO_FATAL_FAILURE(press(input, "startBlockingButton"));
            EXPECT_TRUE(app().waitForCount("blockCard_*", before + 1, 3s)) << "blocks before: " << before;
            quiet();
            EXPECT_EQ(blocks(), before + 1) << "blocks before: " << before;
            EXPECT_TRUE(app().items("confirmButton").empty()) << "a question is open";
            backToBlocks();
        }
    }
}

// Return in the duration popup's amount field closes the popup and starts
// nothing: the form still shows (a start closes it).
TEST_F(StartingABlock, ReturnInTheAmountFieldStartsNothing) {
    for (const bool hard : {false, true}) {
        start(listFile(1, 0), [&] { open("blocks"); });
        for (const Input& input : inputs(true, false)) {
            SCOPED_TRACE(input.name() + (hard ? " (hard)" : " (soft)"));
            if (app().items("durationField").empty()) {
                ASSERT_NO_FATAL_FAILURE(openForm(hard));
            }
            const auto field = app().waitForItem("durationField");
            ASSERT_TRUE(field) << app().logs();
            app().click(*field);
            ASSERT_TRUE(app().waitForItem("durationAmount")) << app().logs();
            ASSERT_TRUE(app().focusByTab("durationAmount")) << app().focusName();
            ASSERT_NO_FATAL_FAILURE(ready("durationAmount"));
            send(input);
            quiet();
            // A start closes the form and shows the blocks.
            EXPECT_EQ(app().items("durationField").size(), 1u)
                << "the form closed; blocks shown: " << blocks();
            if (!app().items("durationAmount").empty()) {
                app().key("Escape");
                app().settle(250ms);
            }
        }
    }
}

// --- schedules ---------------------------------------------------------------

// A soft schedule that is on, with `ranges` half-hour times a day.
std::string saveSchedule(LiveApp& app, int ranges) {
    PlannedSchedule schedule;
    schedule.id = Uuid::random();
    schedule.name = "Mornings";
    schedule.isOn = true;
    schedule.times.days = {1, 2, 3, 4, 5, 6, 7};
    for (int i = 0; i < ranges; ++i) schedule.times.ranges.push_back({i * 60, i * 60 + 30});
    schedule.listIDs = {Uuid::parse(ownListID).value()};
    schedule.listNames = {"List 1"};
    schedule.hosts = {"site1.example"};
    return app.callService("saveScheduleWithSchedule:reply:", messageText(toJson(schedule)));
}

// The schedule's switch only asks before turning it off: the schedule stays
// on, and a key leaves the question open (the last click of a burst may
// land on the backdrop, which cancels).
TEST_F(CommittingControl, TurningAScheduleOffOnlyAsks) {
    start(listFile(1, 1), [&] {
        saveSchedule(app(), 1);
        open("schedules");
        ASSERT_TRUE(app().waitForItem("scheduleSwitch")) << app().logs();
    });
    const auto isOn = [&] { return app().values("scheduleSwitch", "isOn") == std::vector<std::string>{"true"}; };
    for (const Input& input : inputs(true, true, true)) {
        SCOPED_TRACE(input.name());
        if (!isOn()) restart();
        ASSERT_TRUE(isOn()) << app().logs();
        ASSERT_NO_FATAL_FAILURE(press(input, "scheduleSwitch"));
        quiet();
        if (!input.byPointer()) {
            EXPECT_TRUE(questionOpen()) << "the question was answered or never asked";
        }
        EXPECT_TRUE(isOn()) << "the schedule was turned off";
        dismiss();
    }
}

// "Delete schedule…" only asks: the editor stays open (the schedule is not
// deleted), and a key leaves the question open over it.
TEST_F(CommittingControl, DeleteScheduleOnlyAsks) {
    start(listFile(1, 1), [&] {
        saveSchedule(app(), 1);
        open("schedules");
        const auto edit = app().waitForItem("editScheduleButton");
        ASSERT_TRUE(edit) << app().logs();
        app().click(*edit);
        ASSERT_TRUE(app().waitForItem("deleteScheduleButton")) << app().logs();
    });
    for (const Input& input : inputs(true, true, true)) {
        SCOPED_TRACE(input.name());
        if (app().items("deleteScheduleButton").empty()) restart();
        ASSERT_NO_FATAL_FAILURE(press(input, "deleteScheduleButton"));
        quiet();
        if (!input.byPointer()) {
            EXPECT_TRUE(questionOpen()) << "the question was answered or never asked";
        }
        EXPECT_EQ(app().items("deleteScheduleButton").size(), 1u) << "the schedule was deleted";
        dismiss();
    }
}

// A time range's remove takes away one range.
TEST_F(CommittingControl, RemoveATimeRangeRemovesOne) {
    // Two ranges for each input, so that a fault shows before one is left.
    const int ranges = 2 * static_cast<int>(inputs(true, true).size()) + 2;
    start(listFile(1, 1), [&] {
        saveSchedule(app(), ranges);
        open("schedules");
        const auto edit = app().waitForItem("editScheduleButton");
        ASSERT_TRUE(edit) << app().logs();
        app().click(*edit);
        ASSERT_TRUE(app().waitForItem("removeTimeButton")) << app().logs();
    });
    for (const Input& input : inputs(true, true)) {
        SCOPED_TRACE(input.name());
        const auto before = app().items("timeRange_*").size();
        ASSERT_GE(before, 3u) << app().logs();
        const auto buttons = app().items("removeTimeButton");
        const auto first = *std::min_element(buttons.begin(), buttons.end(), [](auto& a, auto& b) { return a.y < b.y; });
        if (input.byPointer()) {
            app().xdo({"mousemove", std::to_string(first.centerX()), std::to_string(first.centerY())});
            ASSERT_NO_FATAL_FAILURE(ready("removeTimeButton"));
            send(input, first);
        } else {
            // The first range's remove comes first in the Tab chain.
            ASSERT_TRUE(app().focusByTab("removeTimeButton")) << app().focusName();
            ASSERT_NO_FATAL_FAILURE(ready("removeTimeButton"));
            send(input);
        }
        const auto expected = before - 1;
        EXPECT_TRUE(app().waitForCount("timeRange_*", expected, 2s));
        quiet();
        EXPECT_EQ(app().items("timeRange_*").size(), expected) << "ranges before: " << before;
    }
}

// --- a list's entries ---------------------------------------------------------

// An entry's Remove takes away one entry.
TEST_F(CommittingControl, RemoveAnEntryRemovesOne) {
    const int sites = 2 * static_cast<int>(inputs(true, true).size()) + 2;
    start(listFile(1, sites), [&] {
        open("lists");
        const auto row = app().waitForItem("listRow_" + ownListID);
        ASSERT_TRUE(row) << app().logs();
        app().click(*row);
        ASSERT_TRUE(app().waitForItem("siteRow_site1.example")) << app().logs();
    });
    for (const Input& input : inputs(true, true)) {
        SCOPED_TRACE(input.name());
        const auto before = app().items("siteRow_*_title").size();
        ASSERT_GE(before, 3u) << app().logs();
        const auto rows = app().items("siteRow_*_title");
        const auto first = *std::min_element(rows.begin(), rows.end(), [](auto& a, auto& b) { return a.y < b.y; });
        app().xdo({"mousemove", std::to_string(first.centerX()), std::to_string(first.centerY())});
        if (input.byPointer()) {
            // The action shows under the pointer.
            ASSERT_TRUE(test::waitUntil([&] { return !app().items("siteRow_*_action").empty(); }, 2s));
            ASSERT_NO_FATAL_FAILURE(press(input, "siteRow_*_action"));
        } else {
            app().xdo({"mousemove", "1", "1"});
            ASSERT_TRUE(app().focusByTab("siteRow_" + first.text + "_action")) << app().focusName();
            ASSERT_NO_FATAL_FAILURE(ready("siteRow_" + first.text + "_action"));
            send(input);
        }
        EXPECT_TRUE(app().waitForCount("siteRow_*_title", before - 1, 2s));
        quiet();
        EXPECT_EQ(app().items("siteRow_*_title").size(), before - 1) << "entries before: " << before;
        app().xdo({"mousemove", "1", "1"});
    }
}

// A built-in list's entry switches off and on with one action: one act of
// the inputs switches it once.
TEST_F(CommittingControl, DisableAnEntrySwitchesOnce) {
    std::string site;
    const auto openBuiltIn = [&] {
        open("lists");
        const auto names = app().items("listRow_*_name");
        const auto builtIn = std::find_if(names.begin(), names.end(), [](auto& n) { return !n.text.starts_with("List "); });
        ASSERT_NE(builtIn, names.end()) << app().logs();
        app().click(*builtIn);
        ASSERT_TRUE(app().waitForItem("siteRow_*_title")) << app().logs();
        const auto rows = app().items("siteRow_*_title");
        site = std::min_element(rows.begin(), rows.end(), [](auto& a, auto& b) { return a.y < b.y; })->text;
    };
    start(listFile(1, 0), openBuiltIn);
    const auto title = [&] {
        const auto shown = app().items("siteRow_" + site + "_actionTitle");
        return shown.empty() ? std::string() : shown.front().text;
    };
    const auto showAction = [&] {
        const auto row = app().items("siteRow_" + site + "_title");
        if (row.empty()) return false;
        app().xdo({"mousemove", std::to_string(row.front().centerX()), std::to_string(row.front().centerY())});
        return test::waitUntil([&] { return !title().empty(); }, 2s);
    };
    for (const Input& input : inputs(true, true)) {
        SCOPED_TRACE(input.name());
        ASSERT_TRUE(showAction()) << app().logs();
        ASSERT_EQ(title(), "Disable");
        if (input.byPointer()) {
            ASSERT_NO_FATAL_FAILURE(press(input, "siteRow_" + site + "_action"));
        } else {
            app().xdo({"mousemove", "1", "1"});
            ASSERT_TRUE(app().focusByTab("siteRow_" + site + "_action")) << app().focusName();
            ASSERT_NO_FATAL_FAILURE(ready("siteRow_" + site + "_action"));
            send(input);
        }
        quiet();
        ASSERT_TRUE(showAction());
        EXPECT_EQ(title(), "Enable") << "the entry did not switch off, or switched back on";
        // On again for the next input, by a click of its own (clickOn waits
        // until it is no part of the last burst).
        if (title() == "Enable") {
            ASSERT_NO_FATAL_FAILURE(clickOn("siteRow_" + site + "_action"));
            EXPECT_TRUE(test::waitUntil([&] { return title() == "Disable"; }, 2s));
        }
        app().xdo({"mousemove", "1", "1"});
        test::waitUntil([&] { return title().empty(); }, 1s);
    }
}

// --- the release card --------------------------------------------------------

// The release card of a long hard lock: "Cancel all hard locks" only asks
// (a key leaves the question open; the last click of a burst may land on
// the backdrop, which cancels), the question's "Start" begins the release
// once, and "Keep hard locks" ends it once, without asking again.
TEST_F(CommittingControl, TheReleaseCardActsOnce) {
    start(listFile(1, 0), [&] {
        auto hard = test::blockStartingNow(10 * 24 * 3600.0, "Exam weeks");
        hard.hard = true;
        app().callService("startBlockWithBlock:reply:", test::blockJson(hard));
        open("settings");
        ASSERT_TRUE(app().waitForItem("release_start")) << app().logs();
    });
    for (const Input& input : inputs(true, true, true)) {
        SCOPED_TRACE(input.name());
        if (app().items("release_start").empty()) restart();
        // "Cancel all hard locks…"
        ASSERT_NO_FATAL_FAILURE(press(input, "release_start"));
        quiet();
        if (!input.byPointer()) {
            EXPECT_TRUE(questionOpen()) << "the question was answered or never asked";
        }
        EXPECT_TRUE(app().items("release_cancel").empty()) << "the release began";
        dismiss();
        if (!app().items("release_cancel").empty()) {
            restart();
            continue;
        }
        // The question's "Start".
        ASSERT_NO_FATAL_FAILURE(clickOn("release_start"));
        ASSERT_TRUE(questionOpen()) << app().logs();
        ASSERT_NO_FATAL_FAILURE(press(input, "confirmButton"));
        EXPECT_TRUE(test::waitUntil([&] { return !app().items("release_cancel").empty(); }, 2s))
            << "the release did not begin";
        quiet();
        EXPECT_TRUE(app().items("confirmButton").empty()) << "a question is open";
        EXPECT_EQ(app().items("release_cancel").size(), 1u) << "the release did not begin, or ended";
        dismiss();
        // "Keep hard locks".
        if (app().items("release_cancel").empty()) continue;
        ASSERT_NO_FATAL_FAILURE(press(input, "release_cancel"));
        EXPECT_TRUE(test::waitUntil([&] { return !app().items("release_start").empty(); }, 2s))
            << "the release did not end";
        quiet();
        EXPECT_EQ(app().items("release_start").size(), 1u) << "the release is on";
        EXPECT_TRUE(app().items("confirmButton").empty()) << "the input asked to begin again";
        dismiss();
        app().xdo({"mousemove", "1", "1"});
    }
}

}  // namespace
}  // namespace kestrand::live
