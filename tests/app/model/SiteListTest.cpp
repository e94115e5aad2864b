/*
 * Checks the list model: how names become initials, how removal and the disabled sets interact,
 * how colours are handed out, and what the built-in lists hold. Most tests build a list in memory
 * through the two helpers below, change or query it, and compare the public fields directly. The
 * built-in lists are the one piece of shared state: they come back by reference, so a test that
 * wants to extend them works on a copy.
 */
#include "app/model/SiteList.h"

#include <gtest/gtest.h>

#include <thread>

#include "app/model/HostLists.h"

namespace kestrand {
namespace {

// Fields not set here keep the defaults of SiteList, so a test sees only the effect of its sites
// and switches. A site is off when it is in the disabled set, which may also hold names that are
// not in the list.
SiteList listWith(std::vector<std::string> sites, std::set<std::string> disabled = {}) {
    SiteList list;
    list.sites = std::move(sites);
    list.disabledSites = std::move(disabled);
    return list;
}

BlockedApp app(std::string id, std::string name = "App") {
    return BlockedApp{std::move(id), std::move(name), "/usr/share/applications/x.desktop"};
}

// The mark is the first user-perceived character of each of the first two words, in upper case.
// Runs of spaces yield no empty words, so "  news  " gives just "N", and later words are ignored:
// "social media for later" gives "SM". The result can be longer than two letters, as the sharp s
// shows.
TEST(SiteListTest, Initials) {
    struct Case {
        const char* name;
        const char* initials;
    };
    const Case cases[] = {
        {"", ""},
        {"   ", ""},
        {"news sites", "NS"},
        {"  news  ", "N"},
        {"social media for later", "SM"},
        {"éclair", "É"},
        {"e\u0301clair club", "E\u0301C"},             // a base letter with its mark is one character
        {"ǆemal", "Ǆ"},                                // upper case, not title case
        {"istanbul trip", "IT"},                       // root locale: no dotted capital I
        {"ßig x", "SSX"},                              // full case mapping
        {"\U0001F1EB\U0001F1F7 trip", "\U0001F1EB\U0001F1F7T"},  // a flag stays whole
        {"\U0001F469\u200D\U0001F469\u200D\U0001F467 family", "\U0001F469\u200D\U0001F469\u200D\U0001F467F"},
        {"日本 語", "日語"},
        {"a\tb c", "AC"},        // only the plain space splits
        {"x\u00A0y z", "XZ"},    // a no-break space does not split
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SiteList::initials(c.name), c.initials) << '"' << c.name << '"';
    }
}

TEST(SiteListTest, RemoveSiteRemovesEveryCopyAndTheSwitch) {
    auto list = listWith({"a.com", "b.com", "a.com", "c.com"}, {"a.com", "c.com"});
    list.removeSite("a.com");
    EXPECT_EQ(list.sites, (std::vector<std::string>{"b.com", "c.com"}));
    EXPECT_EQ(list.disabledSites, (std::set<std::string>{"c.com"}));

    // Here the site exists only as a leftover switch. Removal must clear it even though there is
    // no entry to erase from the sites.
    auto other = listWith({"b.com"}, {"gone.com"});
    other.removeSite("gone.com");
    EXPECT_EQ(other.sites, (std::vector<std::string>{"b.com"}));
    EXPECT_TRUE(other.disabledSites.empty());
}

TEST(SiteListTest, RemoveAppByBundleID) {
    SiteList list;
    // The two copies share an ID but not a name, which shows that only the ID decides what goes.
    list.apps = {app("one.desktop", "One"), app("two.desktop"), app("one.desktop", "One again")};
    list.disabledApps = {"one.desktop", "two.desktop"};
    list.removeApp("one.desktop");
    // An assertion that stops the test, because the next line indexes the first element.
    ASSERT_EQ(list.apps.size(), 1u);
    EXPECT_EQ(list.apps[0].bundleID, "two.desktop");
    EXPECT_EQ(list.disabledApps, (std::set<std::string>{"two.desktop"}));
}

// Counting goes through the entries and asks whether each is disabled; it is not a subtraction of
// sizes. Copies count separately, so a, a, b with b off gives 2. With no sites and one stray
// switch, 0 - 1 in an unsigned type would wrap to a huge number instead of giving 0.
TEST(SiteListTest, EnabledCounts) {
    EXPECT_EQ(listWith({"a.com"}, {"a.com"}).enabledSiteCount(), 0u);
    EXPECT_EQ(listWith({"a.com", "a.com", "b.com"}, {"b.com"}).enabledSiteCount(), 2u);
    EXPECT_EQ(listWith({}, {"stray.com"}).enabledSiteCount(), 0u);
    EXPECT_EQ(listWith({"a.com", "b.com", "c.com"}, {"b.com"}).enabledSites(),
              (std::vector<std::string>{"a.com", "c.com"}));

    SiteList list;
    list.apps = {app("a.desktop"), app("b.desktop"), app("c.desktop")};
    // "z.desktop" matches no app, so it must not lower the count: three apps minus the one real
    // match is 2, while 3 - 2 would give 1.
    list.disabledApps = {"b.desktop", "z.desktop"};
    EXPECT_EQ(list.enabledAppCount(), 2u);
    EXPECT_EQ(list.enabledAppIDs(), (std::vector<std::string>{"a.desktop", "c.desktop"}));
}

// The expected colours repeat after ten own lists, and the built-in lists do not use up a turn.
// With 13 own lists the position is 13 - 10 = 3, hence the same indigo as with 3.
TEST(SiteListTest, NewListsTakeTheColoursInTurnPastTheBuiltInOnes) {
    struct Case {
        int own;
        ListColor expected;
    };
    for (const auto& c : {Case{0, ListColor::teal}, Case{1, ListColor::sage}, Case{3, ListColor::indigo},
                          Case{9, ListColor::stone}, Case{10, ListColor::teal}, Case{13, ListColor::indigo}}) {
        // A copy, so that the lists added below do not end up in the shared built-in ones.
        std::vector<SiteList> lists = SiteList::builtInLists();
        for (int i = 0; i < c.own; ++i) lists.push_back(SiteList::newOwnList(lists, Uuid::random()));
        EXPECT_EQ(SiteList::colorForNewList(lists), c.expected) << c.own << " own lists";
    }
}

TEST(SiteListTest, NewOwnListIsEmptyWithInitialsMark) {
    const auto id = Uuid::random();
    // Passing no existing lists gives teal, the same first colour as when only the built-in lists
    // are present.
    const auto list = SiteList::newOwnList({}, id);
    EXPECT_EQ(list.id, id);
    EXPECT_EQ(list.name, "");
    EXPECT_EQ(list.mark, SiteList::Mark::initials(""));
    EXPECT_EQ(list.color, ListColor::teal);
    EXPECT_TRUE(list.sites.empty() && list.apps.empty());
    EXPECT_TRUE(list.disabledSites.empty() && list.disabledApps.empty());
    EXPECT_FALSE(list.isBuiltIn);
}

TEST(SiteListTest, BuiltInLists) {
    struct Case {
        const char* name;
        const char* id;
        const char* symbol;
        ListColor color;
        std::string_view resource;
    };
    const Case cases[] = {
        {"Social networks", "D64E48F9-BF0E-483A-8655-C83C82F8C1E0", "person.2.fill", ListColor::teal, HostLists::social},
        {"Adult sites", "DD2FC22E-221B-4026-B77B-E43B619AC52F", "eye.slash.fill", ListColor::rose, HostLists::porn},
        {"Gambling", "5D33FE33-FCB8-40F9-9C6C-50FBCAEE2C7E", "dice.fill", ListColor::amber, HostLists::gambling},
    };
    const auto& lists = SiteList::builtInLists();
    // Must stop the test on a mismatch, since the loop uses the same index for both the lists and
    // the cases.
    ASSERT_EQ(lists.size(), std::size(cases));
    for (std::size_t i = 0; i < lists.size(); ++i) {
        const auto& list = lists[i];
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(list.name, cases[i].name);
        EXPECT_EQ(list.id.text(), cases[i].id);
        EXPECT_EQ(list.mark, SiteList::Mark::symbol(cases[i].symbol));
        EXPECT_EQ(list.color, cases[i].color);
        EXPECT_TRUE(list.isBuiltIn);
        // Guards the comparison that follows: without a minimum size, two empty results would
        // count as equal.
        EXPECT_GE(list.sites.size(), 20u);
        // Both sides go through the same reader, so this pins which resource feeds the list and
        // its order, not how the text is parsed.
        EXPECT_EQ(list.sites, SiteList::readHostList(cases[i].resource));
        EXPECT_TRUE(list.apps.empty() && list.disabledSites.empty() && list.disabledApps.empty());
    }
    EXPECT_EQ(lists[0].id, SiteList::socialNetworksID());
    EXPECT_EQ(lists[1].id, SiteList::adultSitesID());
    EXPECT_EQ(lists[2].id, SiteList::gamblingID());
}

TEST(SiteListTest, BuiltInListsAreMadeOnceEvenWhenFirstUsedFromManyThreads) {
    // Sized up front, so each thread writes to its own element and the vector does not move while
    // they run.
    std::vector<const std::vector<SiteList>*> seen(8);
    std::vector<std::thread> threads;
    // The capture refers to the vector element itself, not to a loop variable that ends with the
    // iteration, so the thread may safely outlive its turn.
    for (auto& slot : seen) threads.emplace_back([&slot] { slot = &SiteList::builtInLists(); });
    // Joining must come before the reads below; it makes the threads' writes visible here.
    for (auto& t : threads) t.join();
    for (const auto* lists : seen) EXPECT_EQ(lists, &SiteList::builtInLists());
}

TEST(SiteListTest, EqualityAndHashCoverEveryField) {
    // The changes below index the first app, so the base needs one. Its colour stays at the
    // default, which therefore has to differ from stone for that change to count. The mark's text
    // is "W" so that switching to a symbol "W" alters the kind alone.
    SiteList base;
    base.id = Uuid::random();
    base.name = "Work";
    base.mark = SiteList::Mark::initials("W");
    base.sites = {"a.com"};
    base.apps = {app("a.desktop")};

    std::vector<std::function<void(SiteList&)>> changes = {
        [](SiteList& l) { l.id = Uuid::random(); },
        [](SiteList& l) { l.name = "Play"; },
        [](SiteList& l) { l.mark = SiteList::Mark::symbol("W"); },
        [](SiteList& l) { l.mark.text = "X"; },
        [](SiteList& l) { l.color = ListColor::stone; },
        [](SiteList& l) { l.sites.push_back("a.com"); },
        [](SiteList& l) { l.apps[0].name = "Other"; },
        [](SiteList& l) { l.apps[0].path = "/elsewhere"; },
        [](SiteList& l) { l.disabledSites.insert("a.com"); },
        [](SiteList& l) { l.disabledApps.insert("a.desktop"); },
        [](SiteList& l) { l.isBuiltIn = true; },
    };
    std::hash<SiteList> h;
    SiteList copy = base;
    EXPECT_EQ(copy, base);
    EXPECT_EQ(h(copy), h(base));
    for (std::size_t i = 0; i < changes.size(); ++i) {
        SiteList changed = base;
        changes[i](changed);
        EXPECT_NE(changed, base) << "change " << i;
        // Unequal values may share a hash in general. Demanding a difference here shows that each
        // of these changes reaches the hash.
        EXPECT_NE(h(changed), h(base)) << "change " << i;
    }
}

}  // namespace
}  // namespace kestrand
