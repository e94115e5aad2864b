// The running app on a real X server, driven from outside with real X
// input: a held key reaches the app as the X server repeats it (release and
// press pairs, flagged or not as the platform happens to read them). Each
// row holds or taps a key on a control that changes something without
// asking, or walks the Tab chain, and checks what the screen shows. The
// committing controls have their own table (CommittingControlTest).

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>

#include "LiveApp.h"
#include "LiveEnvironment.h"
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

class LiveScreenTest : public testing::Test {
protected:
    void SetUp() override { app_ = std::make_unique<LiveApp>(LiveEnvironment::x(), folder_.path(), listFile()); }

    LiveApp& app() { return *app_; }

    void open(const std::string& screen) {
        const auto link = app().waitForItem("sidebarLink_" + screen);
        ASSERT_TRUE(link) << app().logs();
        app().click(*link);
        app().settle(300ms);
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

TEST_P(HeldKey, OnNewListMakesOneList) {
    open("lists");
    const auto before = app().items("listRow_*_name").size();
    ASSERT_TRUE(app().focusByTab("newListButton")) << app().focusName();
    app().holdKey(key, hold);
    app().settle(1000ms);
    EXPECT_EQ(app().items("listRow_*_name").size(), before + 1);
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

// "New list" makes a list and hands the keyboard to its name, ready to be
// typed: a second tap of Return 150 ms later is meant for the name (its
// Return keeps the name given), never a second "New list". Two quick taps
// make one list.
TEST_F(LiveScreenTest, TwoTapsOnNewListMakeOneList) {
    open("lists");
    const auto before = app().items("listRow_*_name").size();
    ASSERT_TRUE(app().focusByTab("newListButton")) << app().focusName();
    app().tapKey("Return", 2, 150ms);
    EXPECT_TRUE(app().waitForCount("listRow_*_name", before + 1, 2s)) << "lists before: " << before;
    app().settle(300ms);
    EXPECT_EQ(app().items("listRow_*_name").size(), before + 1);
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

}  // namespace
}  // namespace kestrand::live
