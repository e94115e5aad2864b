/*
 * Checks texts that several screens can share: names for lists, a line counting a list's entries,
 * and the lock labels. The helpers build lists with sites and apps, and the tests then switch
 * entries off by naming them in disabledSites or disabledApps.
 */
#include "app/ui/common/logic/SharedTexts.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace kestrand {
namespace {

SiteList ownList(std::string name, std::initializer_list<const char*> sites = {}, std::initializer_list<BlockedApp> apps = {}) {
    SiteList list;
    list.id = Uuid::random();
    list.name = std::move(name);
    // Read from list.name and not from the parameter, which was moved from on the line above.
    list.mark = SiteList::Mark::initials(SiteList::initials(list.name));
    for (const char* s : sites) list.sites.emplace_back(s);
    list.apps = apps;
    return list;
}

BlockedApp app(const char* id, const char* name) { return {id, name, std::string("/usr/share/applications/") + id}; }

TEST(SharedTextsTest, NamesOfUnnamedLists) {
    EXPECT_EQ(SharedTexts::displayName(ownList("")), "Untitled list");
    EXPECT_EQ(SharedTexts::choiceName(ownList("")), "Untitled");
    EXPECT_EQ(SharedTexts::displayName(ownList(" ")), " ");  // not trimmed
    EXPECT_EQ(SharedTexts::choiceName(ownList("Deep work")), "Deep work");
}

TEST(SharedTextsTest, CountsLineCountsSwitchedOnEntries) {
    auto none = ownList("a");
    auto sites = ownList("b", {"a.com", "b.com", "c.com"});
    sites.disabledSites = {"b.com"};
    auto appsOff = ownList("c", {"a.com"}, {app("x.desktop", "X")});
    appsOff.disabledApps = {"x.desktop"};
    auto both = ownList("d", {"a.com"}, {app("x.desktop", "X"), app("y.desktop", "Y")});
    struct Case {
        const char* name;
        // Held by reference, so the lists must be declared before the table and outlive it.
        const SiteList& list;
        const char* text;
    };
    // A switched-off entry stays in the list but isn't counted: three sites less one gives 2. When
    // the one app is off, the app part vanishes, whereas the website part remains even at 0.
    const Case cases[] = {
        {"empty", none, "0 websites"},
        {"one switched off", sites, "2 websites"},
        {"all apps off", appsOff, "1 website"},
        {"sites and apps", both, "1 website \u00b7 2 apps"},
    };
    for (const auto& c : cases) EXPECT_EQ(SharedTexts::countsLine(c.list), c.text) << c.name;
}

TEST(SharedTextsTest, LockText) {
    EXPECT_EQ(SharedTexts::lockText(LockMode::soft), "Soft lock");
    EXPECT_EQ(SharedTexts::lockText(LockMode::hard), "Hard lock");
}

}  // namespace
}  // namespace kestrand
