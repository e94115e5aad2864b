/*
 * Checks the rules behind a list's detail page: what its header offers, how its lines of text
 * read, how a rename is cleaned up, what a search leaves on show and what a row's action does. The
 * tests call static functions directly, with lists from the fixtures and the lock passed in as a
 * plain bool, so no model, signal or clock takes part. Functions that change a list hand back a
 * new value and leave their argument alone, which lets a test compare the result with the list it
 * started from. No state is shared between tests.
 */
#include "app/ui/lists/logic/ListDetailLogic.h"

#include <gtest/gtest.h>

#include "ListsFixtures.h"

namespace kestrand {
namespace {

using fixture::app;
using fixture::builtInList;
using fixture::ownList;
using Row = ListDetailLogic::EntryRow;

// The lock is decided first: a locked list gets the note with or without entries. Unlocked, a
// single website or a single app is enough for the add button, and a list with neither gets
// nothing in the header.
TEST(ListDetailLogicTest, HeaderAction) {
    using A = ListDetailLogic::HeaderAction;
    EXPECT_EQ(ListDetailLogic::headerAction(ownList("a", {"a.com"}), true), A::lockNote);
    EXPECT_EQ(ListDetailLogic::headerAction(ownList("a"), true), A::lockNote);
    EXPECT_EQ(ListDetailLogic::headerAction(ownList("a", {"a.com"}), false), A::addButton);
    EXPECT_EQ(ListDetailLogic::headerAction(ownList("a", {}, {app("x", "X")}), false), A::addButton);
    EXPECT_EQ(ListDetailLogic::headerAction(ownList("a"), false), A::nothing);
}

TEST(ListDetailLogicTest, MadeByLineAndLockNote) {
    auto own = ownList("News", {"a.com", "b.com", "c.com"});
    // Entries that are switched off stay in the list but leave the count: three sites less one
    // disabled reads "2 websites".
    own.disabledSites = {"c.com"};
    EXPECT_EQ(ListDetailLogic::madeByLine(own), "Made by you \u00b7 2 websites");
    auto builtIn = builtInList("Social networks", {"a.com"}, {app("x", "X")});
    EXPECT_EQ(ListDetailLogic::madeByLine(builtIn), "Made by Kestrand \u00b7 1 website \u00b7 1 app");
    // With its one app off the count is zero, and the whole part goes, separator included, instead
    // of reading "0 apps".
    builtIn.disabledApps = {"x"};
    EXPECT_EQ(ListDetailLogic::madeByLine(builtIn), "Made by Kestrand \u00b7 1 website");
    EXPECT_EQ(ListDetailLogic::lockNoteText("Evening quiet"), "Locked by \u201cEvening quiet\u201d");
}

TEST(ListDetailLogicTest, RenameRules) {
    EXPECT_TRUE(ListDetailLogic::canRename(ownList("a"), false));
    EXPECT_FALSE(ListDetailLogic::canRename(ownList("a"), true));
    EXPECT_FALSE(ListDetailLogic::canRename(builtInList("Gambling"), false));
    // Only an own list with an empty name opens its naming by itself; a built-in list does not,
    // even when its name is empty.
    EXPECT_TRUE(ListDetailLogic::namesOnShow(ownList("")));
    EXPECT_FALSE(ListDetailLogic::namesOnShow(ownList("x")));
    EXPECT_FALSE(ListDetailLogic::namesOnShow(builtInList("")));
}

TEST(ListDetailLogicTest, CommittedNameIsTrimmedWithItsInitials) {
    struct Case {
        const char* typed;
        const char* name;
        const char* mark;
    };
    // The initials come from the trimmed name and stop after two words, so "social media for
    // later" gives SM and "news" just N. Blank input is a valid commit that leaves an empty name
    // and an empty mark.
    const Case cases[] = {
        {"  deep work \n", "deep work", "DW"},
        {"news", "news", "N"},
        {"social media for later", "social media for later", "SM"},
        {"   ", "", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        const auto named = ListDetailLogic::committedName(ownList("old"), c.typed, false);
        // Stops here if there is no value, because the next lines dereference it. Blank text must
        // still yield a list; an empty optional means the rename was dropped.
        ASSERT_TRUE(named) << c.typed;
        EXPECT_EQ(named->name, c.name);
        EXPECT_EQ(named->mark, SiteList::Mark::initials(c.mark)) << c.typed;
    }
}

TEST(ListDetailLogicTest, CommittedNameLeavesBuiltInMarkAndDropsLockedRename) {
    const auto builtIn = builtInList("Gambling");
    // An own list named "x y" would take new initials, while a built-in list keeps the symbol it
    // came with.
    EXPECT_EQ(ListDetailLogic::committedName(builtIn, "x y", false)->mark, builtIn.mark);
    EXPECT_EQ(ListDetailLogic::committedName(ownList("old"), "new", true), std::nullopt);
}

TEST(ListDetailLogicTest, VisibleSites) {
    auto list = ownList("a", {"news.example.com", "mail.com", "bignews.org"});
    // The disabled site still turns up in the results below: the search goes by the text of the
    // entry, not by whether it is on.
    list.disabledSites = {"bignews.org"};
    struct Case {
        const char* search;
        std::vector<std::string> visible;
    };
    // A blank search shows everything. Otherwise case is ignored, spaces at the ends are dropped
    // and the text may stand anywhere in the host, so "news" also finds bignews.org. Matches keep
    // the order of the list.
    const Case cases[] = {
        {"", {"news.example.com", "mail.com", "bignews.org"}},
        {"   \t", {"news.example.com", "mail.com", "bignews.org"}},
        {"NEWS", {"news.example.com", "bignews.org"}},
        {"  news ", {"news.example.com", "bignews.org"}},
        {"news\n", {}},  // line breaks are not trimmed
        {"zzz", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(ListDetailLogic::visibleSites(list, c.search), c.visible) << c.search;
}

TEST(ListDetailLogicTest, VisibleAppsSearchNamesOnly) {
    const auto list = ownList("a", {}, {app("org.gnome.Chess.desktop", "Chess"), app("steam.desktop", "Steam"),
                                        app("tr.desktop", "\u0130stanbul Map")});
    auto names = [](const std::vector<BlockedApp>& apps) {
        std::vector<std::string> out;
        for (const auto& a : apps) out.push_back(a.name);
        return out;
    };
    EXPECT_EQ(names(ListDetailLogic::visibleApps(list, "  ste ", "en_US")), std::vector<std::string>{"Steam"});
    EXPECT_EQ(names(ListDetailLogic::visibleApps(list, "CHESS", "en_US")), std::vector<std::string>{"Chess"});
    // "gnome" stands only in the id of Chess, so an empty result proves that ids are not searched.
    EXPECT_TRUE(ListDetailLogic::visibleApps(list, "gnome", "en_US").empty());
    EXPECT_EQ(ListDetailLogic::visibleApps(list, "", "en_US").size(), 3u);
    EXPECT_EQ(names(ListDetailLogic::visibleApps(list, "istanbul", "tr_TR")),
              std::vector<std::string>{"\u0130stanbul Map"});
}

TEST(ListDetailLogicTest, RowActions) {
    auto own = ownList("a", {"a.com"}, {app("x", "X")});
    auto builtIn = builtInList("b", {"a.com", "b.com"}, {app("x", "X")});
    builtIn.disabledSites = {"b.com"};
    struct Case {
        const char* name;
        // A reference, so the lists must outlive the table, and a later change to them would show
        // in its cases.
        const SiteList& list;
        const char* site;
        bool locked;
        Row row;
    };
    // A row pairs whether the entry is on with the title of its action. The lock takes away the
    // title but leaves the on or off state as it was.
    const Case cases[] = {
        {"own", own, "a.com", false, {true, "Remove"}},
        {"built-in on", builtIn, "a.com", false, {true, "Disable"}},
        {"built-in off", builtIn, "b.com", false, {false, "Enable"}},
        {"locked own", own, "a.com", true, {true, std::nullopt}},
        {"locked off entry", builtIn, "b.com", true, {false, std::nullopt}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ListDetailLogic::websiteRow(c.list, c.site, c.locked), c.row) << c.name;
    }
    // The parentheses around Row{...} are needed: without them the macro would split its arguments
    // at the comma inside the braces.
    EXPECT_EQ(ListDetailLogic::appRow(own, own.apps[0], false), (Row{true, "Remove"}));
    EXPECT_EQ(ListDetailLogic::appRow(builtIn, builtIn.apps[0], false), (Row{true, "Disable"}));
    EXPECT_EQ(ListDetailLogic::appRow(builtIn, builtIn.apps[0], true), (Row{true, std::nullopt}));
}

TEST(ListDetailLogicTest, ToggleInBuiltInAndRemoveInOwnList) {
    const auto builtIn = builtInList("b", {"a.com"}, {app("x", "X")});
    const auto off = ListDetailLogic::toggledOrRemovedSite(builtIn, "a.com");
    // A built-in list never loses the entry; only the disabled set changes, and a second call on
    // the result empties that set again.
    EXPECT_EQ(off.sites, builtIn.sites);
    EXPECT_EQ(off.disabledSites, std::set<std::string>{"a.com"});
    EXPECT_TRUE(ListDetailLogic::toggledOrRemovedSite(off, "a.com").disabledSites.empty());
    const auto appOff = ListDetailLogic::toggledOrRemovedApp(builtIn, "x");
    EXPECT_EQ(appOff.apps.size(), 1u);
    EXPECT_EQ(appOff.disabledApps, std::set<std::string>{"x"});

    // a.com stands in the list twice on purpose: removing it takes both, which leaves only b.com.
    auto own = ownList("a", {"a.com", "b.com", "a.com"}, {app("x", "X"), app("y", "Y")});
    own.disabledSites = {"a.com"};
    own.disabledApps = {"x"};
    const auto removed = ListDetailLogic::toggledOrRemovedSite(own, "a.com");
    EXPECT_EQ(removed.sites, std::vector<std::string>{"b.com"});
    // The disabled mark goes together with the entry, so no id stays in the set without an entry
    // to match it.
    EXPECT_TRUE(removed.disabledSites.empty());
    const auto appRemoved = ListDetailLogic::toggledOrRemovedApp(own, "x");
    ASSERT_EQ(appRemoved.apps.size(), 1u);
    EXPECT_EQ(appRemoved.apps[0].bundleID, "y");
    EXPECT_TRUE(appRemoved.disabledApps.empty());
}

}  // namespace
}  // namespace kestrand
