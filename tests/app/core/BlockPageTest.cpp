/*
 * Drives a block page object over fake tabs, a fake frontmost app, a fake drop feed and a fake
 * wait, and checks which browsers are listed, which tabs get a new address and which pauses are
 * asked for. Work enters by three paths: a new plan given to update, a drop given to handleDrop,
 * or an event from the feed that ends in the same drop check. Delayed checks run when a test calls
 * wait.runNext() or moves the fake clock, so nothing here sleeps. The page reads the time through
 * the fixture's `now`, so a test changes the time by assigning it. An update can list tabs by
 * itself, which is why tests clear tabs.listed before the step they measure.
 */
#include "app/core/BlockPage.h"

#include <gtest/gtest.h>

#include <QUrl>
#include <QUrlQuery>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "FakeBrowserTabs.h"
#include "FakeContinuousClock.h"
#include "FakeFilterDropFeed.h"
#include "FakeWait.h"
#include "LogCapture.h"
#include "platform/Calendar.h"

namespace kestrand {
namespace {

using namespace std::chrono_literals;

// Monday 2026-12-14 10:00 UTC.
const Date monday10 = *Calendar::utc().date(2026, 12, 14, 10, 0);
// The drop tests expect these two paths to lead to Browser::chromium and Browser::brave.
const std::string chromiumExe = "/usr/lib/chromium/chromium";
const std::string braveExe = "/opt/brave.com/brave/brave";

// Starts 60 seconds before monday10, so the block is already active at the fixture's first time;
// without an end it stays active. The ID is random, so two calls with the same hosts give two
// different blocks, and a test that wants a changed version of one block must copy it.
PlannedBlock block(std::vector<std::string> hosts, std::optional<Date> end = std::nullopt) {
    PlannedBlock planned;
    planned.id = Uuid::random();
    planned.name = "Block";
    planned.start = monday10.adding(-60);
    planned.end = end;
    planned.hosts = std::move(hosts);
    return planned;
}

// On Mondays from 09:00 to 11:00.
PlannedSchedule mondayMorning(std::vector<std::string> hosts) {
    PlannedSchedule schedule;
    schedule.id = Uuid::random();
    schedule.name = "Mornings";
    schedule.isOn = true;
    // Day 1 is Monday here, the weekday of monday10.
    schedule.times.days = {1};
    // Minutes since midnight: 540 to 660. monday10 is minute 600, so it falls inside the range.
    schedule.times.ranges = {{9 * 60, 11 * 60}};
    schedule.hosts = std::move(hosts);
    return schedule;
}

// Holds one page over fakes that a test can script. The page gets the addresses of the fakes and a
// function that reads `now` from the fixture, so it must go before they do.
class BlockPageTest : public testing::Test {
protected:
    void SetUp() override {
        // Schedules are weekday and minute rules, so the zone decides whether monday10 falls in
        // one. Fixing it to UTC gives the same result on any machine.
        Calendar::setZoneSource([] { return std::string("UTC"); });
        folder = std::filesystem::temp_directory_path() / ("blockpage-test-" + Uuid::random().text());
        // The space in the folder name makes the tests notice a file address that is put together
        // without encoding.
        std::filesystem::create_directories(folder / "share kestrand");
        resource = folder / "share kestrand" / "blockpage.html";
        // The file has to exist, since no block page address is made for a missing one. The
        // temporary stream closes at the end of the statement, so the content is on disk before
        // the page is built.
        std::ofstream(resource) << "<html></html>";
        // A browser is looked at when it is in both lists; tests change them to leave one out.
        tabs.running = {Browser::chromium, Browser::brave};
        tabs.automatable = {Browser::chromium, Browser::brave};
        page = std::make_unique<BlockPage>(BlockPage::Services{&tabs, &frontmost, &feed, [this] { return now; },
                                                               wait.function(), resource});
    }
    void TearDown() override {
        // The page goes first, while the fakes, the resource and the zone source it was built with
        // still exist.
        page.reset();
        // The zone source is set for the whole process, so it is cleared here to keep UTC from
        // reaching other tests.
        Calendar::setZoneSource({});
        std::filesystem::remove_all(folder);
    }

    // Builds the expected address. The path is encoded here, but the query is added as it stands,
    // so callers pass it already encoded.
    std::string pageURL(const std::string& query) const {
        return QUrl::fromLocalFile(QString::fromStdString(resource.string())).toEncoded().toStdString() + "?" + query;
    }

    std::filesystem::path folder;
    std::filesystem::path resource;
    // Read again at each request for the time, so an assignment takes effect without telling the
    // page.
    Date now = monday10;
    FakeBrowserTabs tabs;
    FakeFrontmostApp frontmost;
    FakeFilterDropFeed feed;
    FakeWait wait;
    // Declared after the fakes, so it is destroyed before them even without the reset in TearDown.
    std::unique_ptr<BlockPage> page;
};

// An update leads to a check when an entry blocks something it did not block before, judged per
// entry and not by the sum of hosts: a new block counts although a schedule covers its host
// already, while a longer end does not count.
TEST_F(BlockPageTest, UpdateChecksOnlyWhenThePlanBlocksMore) {
    const auto social = block({"social.example"});
    const auto video = block({"video.example"});
    const auto morning = mondayMorning({"social.example"});
    // The copies keep the ID of `social`, so the page sees an old block that changed and not a new
    // one.
    auto socialLonger = social;
    socialLonger.end = monday10.adding(7200);
    auto socialMore = social;
    socialMore.hosts.push_back("news.example");
    struct Case {
        const char* name;
        BlockPlan before;
        BlockPlan after;
        Date at;
        bool checks;
    };
    // Each row gives the plan before, the plan after, the time of the first update and whether the
    // second one checks. In the ticker row the plan stays the same and the time moves: 3601
    // seconds before 10:00 is 08:59:59, one second before the schedule's range, and the second
    // update at 10:00 falls inside it.
    const std::vector<Case> cases{
        {"same plan again", {{social}, {}}, {{social}, {}}, monday10, false},
        {"a new block", {{social}, {}}, {{social, video}, {}}, monday10, true},
        {"a new block over hosts a schedule blocks already", {{}, {morning}}, {{social}, {morning}}, monday10, true},
        {"ticker at the start of a schedule's range", {{}, {morning}}, {{}, {morning}},
         monday10.adding(-3601), true},
        {"a block ends, nothing new", {{social, video}, {}}, {{social}, {}}, monday10, false},
        {"no blocks and fewer hosts", {{social}, {morning}}, {{}, {morning}}, monday10, false},
        {"an old block changes its end", {{social}, {}}, {{socialLonger}, {}}, monday10, false},
        {"an old block gains a host", {{social}, {}}, {{socialMore}, {}}, monday10, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The ticker case: the first plan is given before the range starts.
        now = c.at;
        page->update(c.before);
        now = monday10;
        // The first update may have listed browsers itself; what counts is what the second one
        // adds.
        tabs.listed.clear();
        page->update(c.after);
        // The comparison includes the order, Chromium before Brave.
        const std::vector<Browser> expected =
            c.checks ? std::vector<Browser>{Browser::chromium, Browser::brave} : std::vector<Browser>{};
        EXPECT_EQ(tabs.listed, expected);
        EXPECT_EQ(page->plan(), c.after);
        // Leaves nothing blocked, so the next row does not start from this row's entries.
        page->update(BlockPlan{});
    }
}

TEST_F(BlockPageTest, UpdateSkipsBrowsersThatDoNotRunOrCannotBeAutomated) {
    // Chromium runs but cannot be automated, and Brave is the other way round. Chrome and Edge are
    // in both lists and remain.
    tabs.running = {Browser::chromium, Browser::chrome, Browser::edge};
    tabs.automatable = {Browser::chrome, Browser::brave, Browser::edge};
    page->update(BlockPlan{{block({"social.example"})}, {}});
    EXPECT_EQ(tabs.listed, (std::vector<Browser>{Browser::chrome, Browser::edge}));
}

TEST_F(BlockPageTest, ChecksReplaceBlockedTabsAndNameTheEntry) {
    test::LogCapture log;
    page->update(BlockPlan{});
    // The end has a fraction of a second so that the address below shows how it is cut: 3600.75
    // becomes 3600.
    page->update(BlockPlan{{block({"social.example"}, monday10.adding(3600.75))}, {}});
    tabs.listed.clear();
    // w1 is a subdomain of the blocked host and w5 the host itself in capitals with a closing dot,
    // so both match. w2 is another host, w3 is the block page already, and w4 cannot be read as an
    // address and must not stop the tabs after it.
    tabs.tabs[Browser::chromium] = {
        {"w1", "https://m.social.example/feed?x=1"},
        {"w2", "https://other.example/"},
        {"w3", pageURL("site=social.example")},
        {"w4", "not a url at all ::"},
        {"w5", "https://SOCIAL.example./"},
    };
    // Starts at -1 so that a callback that never ran differs from one that reported 0.
    int counted = -1;
    page->checkTabs(Browser::chromium, [&](int count) { counted = count; });
    EXPECT_EQ(counted, 2);
    ASSERT_EQ(tabs.sets.size(), 2u);
    EXPECT_EQ(tabs.sets[0].windowID, "w1");
    const std::string until = std::to_string(static_cast<long long>(monday10.unixSeconds()) + 3600);
    // The site is the entry of the plan, social.example, and not the tab's own host
    // m.social.example, so the page can name what blocks it.
    EXPECT_EQ(tabs.sets[0].url, pageURL("site=social.example&until=" + until));
    EXPECT_EQ(tabs.sets[1].windowID, "w5");
    // The log names the tab's host instead: in lower case, but with the closing dot kept.
    EXPECT_EQ(log.at(LogLevel::notice, "filter"),
              (std::vector<std::string>{"The block page replaces m.social.example in chromium.",
                                        "The block page replaces social.example. in chromium."}));

    // The block page itself matches no host and is left alone.
    tabs.sets.clear();
    page->checkTabs(Browser::chromium, [&](int count) { counted = count; });
    EXPECT_EQ(counted, 0);
    EXPECT_TRUE(tabs.sets.empty());
}

TEST_F(BlockPageTest, NothingBlockedRunsNoListing) {
    tabs.tabs[Browser::chromium] = {{"w1", "https://social.example/"}};
    // This block ran from 60 seconds to 1 second before now, so the plan has an entry but nothing
    // is blocked. The callback must still come, with 0, and the open social.example tab stays as
    // it is.
    page->update(BlockPlan{{block({"social.example"}, monday10.adding(-1))}, {}});
    int counted = -1;
    page->checkTabs(Browser::chromium, [&](int count) { counted = count; });
    EXPECT_EQ(counted, 0);
    EXPECT_TRUE(tabs.listed.empty());
    page->handleDrop(chromiumExe);
    // Runs whatever the drop may have queued. The test does not say whether a wait is asked for,
    // just that no listing follows.
    while (wait.runNext()) {
    }
    EXPECT_TRUE(tabs.listed.empty());
}

TEST_F(BlockPageTest, DropChecksAfterAPauseAndOnceMoreOnlyWhenNothingWasSet) {
    page->update(BlockPlan{{block({"social.example"})}, {}});
    // The update above listed both browsers at once; the drop's own listings are counted from
    // zero.
    tabs.listed.clear();

    // Nothing to set at first: a second look 0.6 s later.
    page->handleDrop(chromiumExe);
    // The drop itself lists nothing. It asks for a pause of 150 ms, and the check runs when that
    // pause ends.
    EXPECT_EQ(wait.asked, (std::vector<std::chrono::milliseconds>{150ms}));
    EXPECT_TRUE(tabs.listed.empty());
    ASSERT_TRUE(wait.runNext());
    // This check finds no tab to replace, and that is what asks for the second look.
    EXPECT_EQ(tabs.listed, (std::vector<Browser>{Browser::chromium}));
    EXPECT_EQ(wait.asked, (std::vector<std::chrono::milliseconds>{150ms, 600ms}));
    // The tab appears between the two looks, so the second one replaces it.
    tabs.tabs[Browser::chromium] = {{"7", "https://social.example/"}};
    ASSERT_TRUE(wait.runNext());
    EXPECT_EQ(tabs.listed.size(), 2u);
    EXPECT_EQ(tabs.sets.size(), 1u);
    // The sequence ends after the second look; no third wait is queued.
    EXPECT_FALSE(wait.runNext());

    // A tab to set at once: no second look.
    tabs.tabs[Browser::chromium] = {{"7", "https://social.example/again"}};
    wait.asked.clear();
    page->handleDrop(chromiumExe);
    ASSERT_TRUE(wait.runNext());
    // tabs.sets was not cleared, so 2 means one tab from the first sequence and one from this one.
    EXPECT_EQ(tabs.sets.size(), 2u);
    EXPECT_EQ(wait.asked, (std::vector<std::chrono::milliseconds>{150ms}));
    EXPECT_TRUE(wait.pending.empty());
}

TEST_F(BlockPageTest, OneCheckSequencePerBrowser) {
    page->update(BlockPlan{{block({"social.example"})}, {}});
    tabs.listed.clear();
    page->handleDrop(chromiumExe);
    // A helper process in Chromium's folder counts as Chromium. Its sequence is already waiting,
    // so this drop adds no second one.
    page->handleDrop("/usr/lib/chromium/chrome_crashpad_handler");
    page->handleDrop(braveExe);
    // Three drops, but two waits: one for Chromium and one for Brave.
    EXPECT_EQ(wait.pending.size(), 2u);
    while (wait.runNext()) {
    }
    // Both first checks find nothing and queue a second look behind the waits already there, which
    // gives the alternating order.
    EXPECT_EQ(tabs.listed,
              (std::vector<Browser>{Browser::chromium, Browser::brave, Browser::chromium, Browser::brave}));
    // Once the sequence ended, a new drop starts a new one.
    page->handleDrop(chromiumExe);
    EXPECT_EQ(wait.pending.size(), 1u);
}

// The source of a drop decides when it is a known browser; otherwise the app in front does. A drop
// that leads to no running browser is ignored.
TEST_F(BlockPageTest, DropFindsItsBrowser) {
    page->update(BlockPlan{{block({"social.example"})}, {}});
    struct Case {
        const char* name;
        std::optional<std::string> source;
        std::optional<AppIdentity> frontmost;
        std::optional<Browser> checked;
    };
    // The look-alike path begins with the same letters as Chromium's folder, so a match must end
    // at a folder name and not in the middle of one. Chrome is a known browser, but the fixture
    // has just Chromium and Brave running. The Flatpak row gives an app ID beside a path from
    // inside the sandbox.
    const std::vector<Case> cases{
        {"browser source", braveExe, std::nullopt, Browser::brave},
        {"other source, browser in front", "/usr/bin/curl", AppIdentity{chromiumExe, ""}, Browser::chromium},
        {"no source, browser in front", std::nullopt, AppIdentity{braveExe, ""}, Browser::brave},
        {"no source, Flatpak browser in front", std::nullopt, AppIdentity{"/app/brave/brave", "com.brave.Browser"},
         Browser::brave},
        {"no source, other app in front", std::nullopt, AppIdentity{"/usr/bin/gedit", ""}, std::nullopt},
        {"no source, nothing in front", std::nullopt, std::nullopt, std::nullopt},
        {"a look-alike folder", "/usr/lib/chromium-fake/chromium", std::nullopt, std::nullopt},
        {"browser not running", "/opt/google/chrome/chrome", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tabs.listed.clear();
        frontmost.app = c.frontmost;
        page->handleDrop(c.source);
        while (wait.runNext()) {
        }
        // No tab is ever set in this test, so a found browser is listed twice: the first check and
        // the second look.
        const auto expected = c.checked ? std::vector<Browser>{*c.checked, *c.checked} : std::vector<Browser>{};
        EXPECT_EQ(tabs.listed, expected);
    }
}

TEST_F(BlockPageTest, EventsFromTheFilterLeadToADropCheck) {
    test::LogCapture log;
    page->update(BlockPlan{{block({"social.example"})}, {}});
    page->start();
    // A second start must not open a second connection or subscribe again.
    page->start();
    ASSERT_EQ(feed.connections.size(), 1u);
    EXPECT_EQ(feed.connections[0]->subscribes, 1);
    EXPECT_EQ(log.at(LogLevel::notice, "filter"), (std::vector<std::string>{"The app gets the drops of the filter."}));

    // Text that is not JSON and a record without a host are both dropped without queueing a check.
    feed.connections[0]->handlers.onEvent("not json");
    feed.connections[0]->handlers.onEvent(R"({"sourceID":"/usr/lib/chromium/chromium"})");  // no host
    EXPECT_TRUE(wait.pending.empty());
    // With a host the event takes the same way as handleDrop, as the pause of 150 ms shows.
    feed.connections[0]->handlers.onEvent(R"({"host":"social.example","sourceID":"/usr/lib/chromium/chromium"})");
    EXPECT_EQ(wait.asked, (std::vector<std::chrono::milliseconds>{150ms}));
}

TEST_F(BlockPageTest, AnEndedConnectionReconnectsOnceAfterTenSeconds) {
    test::LogCapture log;
    feed.subscribeError = "No such file or directory";
    page->start();
    // A failed subscription is logged at debug level; the reconnection is asked for by the end of
    // the connection below.
    EXPECT_EQ(log.at(LogLevel::debug, "filter"),
              (std::vector<std::string>{"The filter does not answer: No such file or directory"}));
    // Kept so that its handlers can still be called once a second connection exists.
    auto first = feed.connections[0];
    first->handlers.onEnded();  // invalidated
    first->handlers.onEnded();  // and interrupted
    EXPECT_TRUE(first->invalidated);
    // Two reports about one connection lead to a single wait; without that, each would open a
    // connection of its own.
    EXPECT_EQ(wait.asked, (std::vector<std::chrono::milliseconds>{10000ms}));
    EXPECT_EQ(feed.connections.size(), 1u);
    ASSERT_TRUE(wait.runNext());
    ASSERT_EQ(feed.connections.size(), 2u);
    EXPECT_EQ(feed.connections[1]->subscribes, 1);
    // A late report about the first connection changes nothing.
    first->handlers.onEnded();
    // The report belongs to a connection already replaced, so it must neither queue a wait nor end
    // the new one.
    EXPECT_TRUE(wait.pending.empty());
    EXPECT_FALSE(feed.connections[1]->invalidated);
}

// Without a wait of its own the block page sleeps on the continuous clock it
// is given (the system's boot-time clock in the app), which keeps counting
// while the computer sleeps.
TEST_F(BlockPageTest, DropChecksAndReconnectionWaitOnTheContinuousClock) {
    // Declared before the page below, so it outlives the page that waits on it.
    test::FakeContinuousClock clock;
    // The empty function in place of a wait makes the page use services.continuous, set on the
    // next line.
    BlockPage::Services services{&tabs, &frontmost, &feed, [this] { return now; }, {}, resource};
    services.continuous = &clock;
    BlockPage onClock(services);
    onClock.update(BlockPlan{{block({"social.example"})}, {}});
    tabs.listed.clear();

    onClock.handleDrop(chromiumExe);
    // 149 ms and then 1 ms more pin the pause to exactly 150 ms. The steps of 599 and 9999 ms
    // below do the same for 600 ms and 10 seconds.
    clock.advance(149ms);
    EXPECT_TRUE(tabs.listed.empty());
    clock.advance(1ms);
    EXPECT_EQ(tabs.listed, (std::vector<Browser>{Browser::chromium}));
    // The second look is counted from the first check and not from the drop.
    clock.advance(599ms);
    EXPECT_EQ(tabs.listed.size(), 1u);
    clock.advance(1ms);
    EXPECT_EQ(tabs.listed.size(), 2u);
    EXPECT_EQ(clock.pendingCount(), 0u);

    feed.subscribeError = "No such file or directory";
    onClock.start();
    ASSERT_EQ(feed.connections.size(), 1u);
    feed.connections[0]->handlers.onEnded();
    clock.advance(9999ms);
    EXPECT_EQ(feed.connections.size(), 1u);
    clock.advance(1ms);
    EXPECT_EQ(feed.connections.size(), 2u);
    EXPECT_TRUE(wait.asked.empty()) << "the fixture's own waits are not used";
}

// Chromium leaves |, {, } and ^ unescaped in a query: such a tab is read
// as the browser gives it and replaced like any other.
TEST_F(BlockPageTest, TabsWithCharactersChromiumLeavesUnescapedAreReplaced) {
    // Limits the run to one browser, so the sets below come from a single list of tabs.
    tabs.running = {Browser::chromium};
    tabs.tabs[Browser::chromium] = {
        {"1", "https://social.example/"},
        {"2", "https://social.example/search?q=a|b"},
        {"3", "https://m.social.example/x?f={\"a\":1}^2"},
        {"4", "https://other.example/?q=|"},
    };
    // No checkTabs call is needed: the update brings a new block, so it checks at once. The fourth
    // tab has a bare | too but stays, because its host is not blocked.
    page->update(BlockPlan{{block({"social.example"})}, {}});
    std::vector<std::string> replaced;
    for (const auto& set : tabs.sets) replaced.push_back(set.windowID);
    EXPECT_EQ(replaced, (std::vector<std::string>{"1", "2", "3"}));
}

TEST_F(BlockPageTest, BlockPageURLs) {
    // The .9 tells cutting from rounding: rounding would give 1765000001.
    const Date end = Date::fromUnix(1765000000.9);
    struct Case {
        const char* name;
        std::string site;
        std::optional<Date> until;
        std::string query;
    };
    // Cutting goes toward zero, so -5.5 gives -5 and not -6. In the row with reserved characters,
    // & becomes %26, = becomes %3D and a % becomes %25, so a site containing %20 is written as
    // %2520 and reads back unchanged. The literal of the last row is split because a hex escape
    // would otherwise take the following c as another digit.
    const std::vector<Case> cases{
        {"no end", "social.example", std::nullopt, "site=social.example"},
        {"fraction dropped", "social.example", end, "site=social.example&until=1765000000"},
        {"before 1970, toward zero", "a.example", Date::fromUnix(-5.5), "site=a.example&until=-5"},
        {"hostile site", "x.example&until=1#frag y+z%20?a=b", end,
         "site=x.example%26until%3D1%23frag%20y%2Bz%2520%3Fa%3Db&until=1765000000"},
        {"unicode site", "b\xC3\xBC" "cher.example", std::nullopt, "site=b%C3%BCcher.example"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto url = BlockPage::blockPageURL(resource, c.site, c.until);
        ASSERT_TRUE(url);
        EXPECT_EQ(*url, pageURL(c.query));
        // What the page reads back is the site as given, and nothing else.
        const QUrlQuery query(QUrl(QString::fromStdString(*url)));
        EXPECT_EQ(query.queryItemValue("site", QUrl::FullyDecoded).toStdString(), c.site);
        // The count shows that a site containing &until=1 does not add a parameter: there are two
        // with an end and one without.
        EXPECT_EQ(query.queryItems().size(), c.until ? 2 : 1);
    }
    EXPECT_EQ(pageURL("").find(' '), std::string::npos);  // the folder's space is encoded
    // Without the page file there is no address to send a tab to, so the result is empty.
    EXPECT_FALSE(BlockPage::blockPageURL(folder / "missing.html", "social.example", std::nullopt));
}

}  // namespace
}  // namespace kestrand
