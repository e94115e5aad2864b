// The running app on a real X server, driven from outside with real X
// input: a held key reaches the app as the X server repeats it (release and
// press pairs, flagged or not as the platform happens to read them) and a
// double click with the pointer's real timing. Each row holds a key or
// double-clicks a control and checks what the service and the screen show.

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>

#include "LiveApp.h"
#include "messages/Identifiers.h"
#include "messages/Protocol.h"

namespace kestrand::live {
namespace {

using namespace std::chrono_literals;

const std::string ownListID = "6F9619FF-8B86-D011-B42D-00C04FC964FF";

// One own list with a few websites, and nothing else the user made.
std::string listFile() {
    return R"({"version": 1, "lists": [{"id": ")" + ownListID +
           R"(", "isBuiltIn": false, "name": "Reading", "color": "blue",)"
           R"( "sites": ["one.example", "two.example", "three.example", "four.example", "five.example"],)"
           R"( "apps": [], "disabledSites": [], "disabledApps": []}]})";
}

// The X server of the program, in a mount namespace of its own where /run
// is a fresh tmpfs: the service under test takes its installed socket there.
class LiveEnvironment : public testing::Environment {
public:
    void SetUp() override {
        ASSERT_EQ(::geteuid(), 0u) << "The service runs as root on its installed socket; run the x11 label as root.";
        for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/xdotool"}) {
            ASSERT_EQ(::access(tool, X_OK), 0) << tool << " is missing; scripts/setup installs it.";
        }
        ASSERT_EQ(::unshare(CLONE_NEWNS), 0);
        ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
        ASSERT_EQ(::mount("tmpfs", "/run", "tmpfs", 0, "mode=0755"), 0);
        ASSERT_EQ(::mkdir(std::string(ids::socketDirectory).c_str(), 0755), 0);
        x = std::make_unique<XServer>();
    }
    void TearDown() override { x.reset(); }

    static inline std::unique_ptr<XServer> x;
};

[[maybe_unused]] const auto* environment = testing::AddGlobalTestEnvironment(new LiveEnvironment);

class LiveScreenTest : public testing::Test {
protected:
    void SetUp() override { app_ = std::make_unique<LiveApp>(*LiveEnvironment::x, folder_.path(), listFile()); }

    LiveApp& app() { return *app_; }

    void open(const std::string& screen) {
        const auto link = app().waitForItem("sidebarLink_" + screen);
        ASSERT_TRUE(link) << app().logs();
        app().click(*link);
        app().settle(300ms);
    }

    // The own list's row menu, open by keyboard, on its "Delete…".
    void openRowMenuByKeyboard() {
        open("lists");
        const auto row = app().waitForItem("listRow_" + ownListID);
        ASSERT_TRUE(row) << app().logs();
        app().click(*row);
        app().settle(300ms);
        app().key("shift+F10");
        ASSERT_TRUE(app().waitForItem("deleteListItem")) << app().logs();
        app().key("Down");
        app().settle(200ms);
    }

    // The question "Delete …?" open over the lists, asked by mouse.
    void askToDeleteByMouse() {
        open("lists");
        const auto row = app().waitForItem("listRow_" + ownListID);
        ASSERT_TRUE(row) << app().logs();
        app().xdo({"mousemove", std::to_string(row->centerX()), std::to_string(row->centerY()), "click", "3"});
        const auto item = app().waitForItem("deleteListItem");
        ASSERT_TRUE(item) << app().logs();
        app().click(*item);
        ASSERT_TRUE(app().waitForItem("confirmButton")) << app().logs();
        app().settle(500ms);
    }

    test::TestFolder folder_;
    std::unique_ptr<LiveApp> app_;
};

// --- the keyboard's place ---------------------------------------------------

// The new-block form at the smallest window (the main window opens at its
// minimum size): every control of the form that Tab or Shift+Tab reaches
// lies inside the visible area of the form's scroll view once it has the
// keyboard.
class TabThroughTheForm : public LiveScreenTest, public testing::WithParamInterface<const char*> {};

TEST_P(TabThroughTheForm, EachFocusedControlShows) {
    open("blocks");
    const auto newBlock = app().waitForItem("emptyNewBlockButton");
    ASSERT_TRUE(newBlock) << app().logs();
    app().click(*newBlock);
    // The form scrolls between the screen's header and its action bar.
    const auto form = app().waitForItem("newBlockForm");
    const auto bar = app().waitForItem("newBlockActionBar");
    ASSERT_TRUE(form && bar) << app().logs();
    ShownItem view = *form;
    view.height = bar->y - form->y;
    const auto hard = app().waitForItem("lockMode_hard");
    ASSERT_TRUE(hard) << app().logs();
    ASSERT_GT(hard->y + hard->height, view.y + view.height) << "the form fits the window: nothing to scroll";
    const auto inForm = [](const std::string& name) {
        for (const char* prefix : {"listChoice", "durationField", "scheduleLink", "lockMode_"}) {
            if (name.starts_with(prefix)) return true;
        }
        return false;
    };
    std::set<std::string> reached;
    for (int i = 0; i < 40 && reached.size() < 4; ++i) {
        app().key(GetParam());
        app().settle(200ms);
        const std::string name = app().focusName();
        if (!inForm(name)) continue;
        for (const char* wanted : {"durationField", "scheduleLink", "lockMode_soft", "lockMode_hard"}) {
            if (name == wanted) reached.insert(name);
        }
        const auto shown = app().items(name);
        const auto focused = std::find_if(shown.begin(), shown.end(), [](const ShownItem& item) { return item.focused; });
        ASSERT_NE(focused, shown.end()) << name;
        EXPECT_GE(focused->y, view.y) << name << " above the visible area";
        EXPECT_LE(focused->y + focused->height, view.y + view.height) << name << " below the visible area";
    }
    EXPECT_EQ(reached.size(), 4u) << "the keys reached the duration, the link and both lock modes";
}

INSTANTIATE_TEST_SUITE_P(Keys, TabThroughTheForm, testing::Values("Tab", "shift+Tab"),
                         [](const auto& info) { return std::string(info.param) == "Tab" ? "Tab" : "ShiftTab"; });

// --- held keys ---------------------------------------------------------------

class HeldKey : public LiveScreenTest, public testing::WithParamInterface<const char*> {
protected:
    const std::string key = GetParam();
    static constexpr auto hold = 1500ms;
};

TEST_P(HeldKey, OnDeleteInARowMenuLeavesTheQuestionOpen) {
    openRowMenuByKeyboard();
    app().holdKey(key, hold);
    app().settle();
    EXPECT_EQ(app().items("confirmButton").size(), 1u) << "the question was answered or never asked";
    EXPECT_EQ(app().items("listRow_" + ownListID).size(), 1u) << "the list is gone";
}

TEST_P(HeldKey, OnKeepListAnswersOnceAndKeepsTheList) {
    askToDeleteByMouse();
    ASSERT_TRUE(app().focusByTab("confirmCancelButton")) << app().focusName();
    app().holdKey(key, hold);
    app().settle();
    EXPECT_TRUE(app().items("confirmButton").empty()) << "the question is still open";
    EXPECT_EQ(app().items("listRow_" + ownListID).size(), 1u) << "the list is gone";
    EXPECT_TRUE(app().items("deleteListItem").empty()) << "the repeats opened the menu again";
}

TEST_P(HeldKey, OnDeleteListDeletesOneListAndAsksNothingMore) {
    askToDeleteByMouse();
    const auto before = app().items("listRow_*_name").size();
    ASSERT_TRUE(app().focusByTab("confirmButton")) << app().focusName();
    app().holdKey(key, hold);
    app().settle();
    EXPECT_TRUE(app().waitForCount("listRow_*_name", before - 1));
    EXPECT_TRUE(app().items("confirmButton").empty()) << "a question is open";
}

TEST_P(HeldKey, OnNewListMakesOneList) {
    open("lists");
    const auto before = app().items("listRow_*_name").size();
    ASSERT_TRUE(app().focusByTab("newListButton")) << app().focusName();
    app().holdKey(key, hold);
    app().settle(1000ms);
    EXPECT_EQ(app().items("listRow_*_name").size(), before + 1);
}

TEST_P(HeldKey, OnEndEarlyLeavesTheQuestionOpen) {
    const auto started = app().callService(selectors::startBlockWithBlock,
                                           test::blockJson(test::blockStartingNow(3600, "Deep work")));
    open("blocks");
    ASSERT_TRUE(app().waitForItem("endEarlyButton")) << started << app().logs();
    ASSERT_TRUE(app().focusByTab("endEarlyButton")) << app().focusName();
    app().holdKey(key, hold);
    app().settle();
    EXPECT_EQ(app().items("confirmButton").size(), 1u) << "the question was answered or never asked";
    EXPECT_EQ(app().items("endEarlyButton").size(), 1u) << "the block ended";
}

TEST_P(HeldKey, OnTheListNameStartsOneRename) {
    open("lists");
    const auto row = app().waitForItem("listRow_" + ownListID);
    ASSERT_TRUE(row) << app().logs();
    app().click(*row);
    ASSERT_TRUE(app().waitForItem("listNameBox"));
    ASSERT_TRUE(app().focusByTab("listNameBox")) << app().focusName();
    app().holdKey(key, hold);
    app().settle();
    EXPECT_EQ(app().items("listNameField").size(), 1u) << "the rename is not open";
    EXPECT_EQ(app().focusName(), "listNameField");
}

// The release card of a long hard lock: one press of a held key moves the
// release one step, never two.
TEST_P(HeldKey, OnTheReleaseCardMovesOneStep) {
    auto hard = test::blockStartingNow(10 * 24 * 3600.0, "Exam weeks");
    hard.hard = true;
    const auto started = app().callService(selectors::startBlockWithBlock, test::blockJson(hard));
    open("settings");
    ASSERT_TRUE(app().waitForItem("release_start")) << started << app().logs();
    // "Cancel all hard locks" asks first; the question stays open.
    ASSERT_TRUE(app().focusByTab("release_start")) << app().focusName();
    app().holdKey(key, hold);
    app().settle();
    ASSERT_EQ(app().items("confirmButton").size(), 1u) << "the question was answered or never asked";
    // "Start" in the question: the release begins, and the repeats do not
    // press "Keep hard locks" that the answer shows.
    ASSERT_TRUE(app().focusByTab("confirmButton")) << app().focusName();
    app().holdKey(key, hold);
    app().settle(1000ms);
    EXPECT_TRUE(app().items("confirmButton").empty()) << "a question is open";
    EXPECT_TRUE(app().items("release_start").empty()) << "the release did not begin or ended";
    ASSERT_EQ(app().items("release_cancel").size(), 1u);
    // "Keep hard locks": the release ends, and does not begin again.
    ASSERT_TRUE(app().focusByTab("release_cancel")) << app().focusName();
    app().holdKey(key, hold);
    app().settle(1000ms);
    EXPECT_EQ(app().items("release_start").size(), 1u) << "the release is still on";
    EXPECT_TRUE(app().items("confirmButton").empty()) << "the repeats asked to begin again";
}

INSTANTIATE_TEST_SUITE_P(Keys, HeldKey, testing::Values("Return", "space"),
                         [](const auto& info) { return std::string(info.param) == "Return" ? "Return" : "Space"; });

// The harness itself: the window takes the size asked for, so rows can run
// at the smallest window.
TEST_F(LiveScreenTest, TheWindowTakesTheSizeAsked) {
    open("lists");
    const auto before = app().waitForItem("listsPanel");
    ASSERT_TRUE(before) << app().logs();
    app().resizeWindow(900, before->height + 200);
    ASSERT_TRUE(test::waitUntil([&] {
        const auto panel = app().items("listsPanel");
        return !panel.empty() && panel.front().height != before->height;
    }, std::chrono::seconds(5)));
}

// --- double clicks -----------------------------------------------------------

class DoubleClickOnRemove : public LiveScreenTest, public testing::WithParamInterface<int> {};

TEST_P(DoubleClickOnRemove, RemovesOneEntry) {
    open("lists");
    const auto row = app().waitForItem("listRow_" + ownListID);
    ASSERT_TRUE(row) << app().logs();
    app().click(*row);
    const auto entry = app().waitForItem("siteRow_three.example");
    ASSERT_TRUE(entry) << app().logs();
    // The action shows under the pointer.
    app().xdo({"mousemove", std::to_string(entry->centerX()), std::to_string(entry->centerY())});
    const auto remove = app().waitForItem("siteRow_three.example_action");
    ASSERT_TRUE(remove) << app().logs();
    const auto before = app().items("siteRow_*_title").size();
    app().settle(500ms);
    app().doubleClick(*remove, std::chrono::milliseconds(GetParam()));
    app().settle(1000ms);
    EXPECT_EQ(app().items("siteRow_*_title").size(), before - 1);
}

INSTANTIATE_TEST_SUITE_P(Gaps, DoubleClickOnRemove, testing::Values(100, 300, 390),
                         [](const auto& info) { return std::to_string(info.param) + "ms"; });

}  // namespace
}  // namespace kestrand::live
