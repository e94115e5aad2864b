/*
 * Checks the rules of the dialog that adds websites and apps to a list. Pasted text is first read
 * by WebsiteAddress::read, then newAddresses removes what the list already holds, and the summary
 * and its accent are derived from the text, that reading and the number of new addresses. The app
 * side filters rows, toggles ticks and finally turns ticked ids back into apps. Nothing here
 * changes the list itself.
 */
#include "app/ui/lists/logic/AddToListLogic.h"

#include <gtest/gtest.h>

#include "ListsFixtures.h"

namespace kestrand {
namespace {

using fixture::app;
using fixture::ownList;

TEST(AddToListLogicTest, Title) {
    EXPECT_EQ(AddToListLogic::dialogTitle(ownList("")), "Add to \u201cUntitled list\u201d");
    EXPECT_EQ(AddToListLogic::dialogTitle(ownList("News")), "Add to \u201cNews\u201d");
}

TEST(AddToListLogicTest, PastedTextGivesNewAddressesAndSummary) {
    auto list = ownList("a", {"held.com", "off.com"});
    // A switched-off site is still an entry, so pasting it again must count as already held and
    // not as new.
    list.disabledSites = {"off.com"};
    struct Case {
        const char* name;
        const char* text;
        std::vector<std::string> fresh;
        const char* summary;
        bool accent;
    };
    // In the journey paste, the first two lines both reduce to a.com, so four lines give two new
    // addresses and one failure. Failures count by line, not by word: "some words" is one. A line
    // with a valid address isn't a failure, whatever else it holds. The accent needs text with
    // nothing new in it, so blanks turn it on but an empty field doesn't.
    const Case cases[] = {
        {"empty", "", {}, "Paste as many addresses as you like.", false},
        {"blanks only", "  \n \n", {}, "Paste as many addresses as you like.", true},
        {"journey paste", "https://www.a.com/x\na.com\nfoo bar\nb.com", {"a.com", "b.com"},
         "2 new \u00b7 1 not an address", false},
        {"held and words", "x.org\nheld.com\ny.org\nsome words\nmore words", {"x.org", "y.org"},
         "2 new \u00b7 1 already in the list \u00b7 2 not an address", false},
        {"switched-off entry counts as held", "off.com\nheld.com", {}, "0 new \u00b7 2 already in the list", true},
        {"one valid token on a line", "a.com nonsense", {"a.com"}, "1 new", false},
    };
    for (const auto& c : cases) {
        const auto reading = WebsiteAddress::read(c.text);
        const auto fresh = AddToListLogic::newAddresses(list, reading);
        EXPECT_EQ(fresh, c.fresh) << c.name;
        EXPECT_EQ(AddToListLogic::websitesSummary(c.text, reading, fresh.size()), c.summary) << c.name;
        EXPECT_EQ(AddToListLogic::summaryIsAccent(c.text, fresh.size()), c.accent) << c.name;
    }
}

TEST(AddToListLogicTest, AddButtonTitle) {
    struct Case {
        std::size_t sites;
        std::size_t apps;
        const char* title;
        bool enabled;
    };
    // Parts at zero are left out of the title, so (0, 2) gives "Add 2 apps" without mentioning
    // websites. With both at zero the bare "Add" remains and adding is disabled.
    const Case cases[] = {
        {0, 0, "Add", false},
        {1, 0, "Add 1 website", true},
        {3, 1, "Add 3 websites and 1 app", true},
        {1, 2, "Add 1 website and 2 apps", true},
        {0, 2, "Add 2 apps", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AddToListLogic::addButtonTitle(c.sites, c.apps), c.title);
        EXPECT_EQ(AddToListLogic::canAdd(c.sites, c.apps), c.enabled) << c.title;
    }
}

TEST(AddToListLogicTest, AppsFilterAndMessages) {
    const std::vector<BlockedApp> apps{app("a", "Chess"), app("b", "Steam"), app("com.chess.c", "Solitaire")};
    EXPECT_EQ(AddToListLogic::filteredApps(apps, "   ", "en_US").size(), 3u);
    // The search is trimmed and ignores case. It matches names, not ids: Solitaire stays out
    // although its id contains "chess".
    const auto chess = AddToListLogic::filteredApps(apps, " cHeSs ", "en_US");
    ASSERT_EQ(chess.size(), 1u);
    EXPECT_EQ(chess[0].name, "Chess");
    EXPECT_TRUE(AddToListLogic::filteredApps(apps, "zz", "en_US").empty());

    // The arguments are whether reading goes on, how many apps were found and how many match.
    // Reading wins over the counts, and a visible match leaves the message empty.
    EXPECT_EQ(AddToListLogic::appsMessage(true, 0, 0), "Reading your apps\u2026");
    EXPECT_EQ(AddToListLogic::appsMessage(false, 0, 0), "Kestrand found no apps.");
    EXPECT_EQ(AddToListLogic::appsMessage(false, 3, 0), "Nothing matches.");
    EXPECT_EQ(AddToListLogic::appsMessage(false, 3, 1), "");
}

TEST(AddToListLogicTest, HeldAppsCannotBeTickedAndHiddenTicksAreAdded) {
    const auto list = ownList("a", {}, {app("held", "Held")});
    const auto held = AddToListLogic::heldApps(list);
    EXPECT_EQ(held, std::set<std::string>{"held"});
    // A held app is already in the list, so toggling it leaves the choice as it was. Other ids go
    // in on the first toggle and out on the second.
    EXPECT_TRUE(AddToListLogic::toggledChoice({}, held, "held").empty());
    const auto ticked = AddToListLogic::toggledChoice({}, held, "b");
    EXPECT_EQ(ticked, std::set<std::string>{"b"});
    EXPECT_TRUE(AddToListLogic::toggledChoice(ticked, held, "b").empty());

    const std::vector<BlockedApp> apps{app("c", "Chess"), app("b", "Steam"), app("held", "Held")};
    // The id "gone" has no app in the reading and is dropped without an error, which leaves two of
    // the three.
    const auto picked = AddToListLogic::chosenApps(apps, {"b", "c", "gone"});
    ASSERT_EQ(picked.size(), 2u);
    EXPECT_EQ(picked[0].bundleID, "c");  // reading order, not ticking order
    EXPECT_EQ(picked[1].bundleID, "b");
}

}  // namespace
}  // namespace kestrand
