/*
 * Holds the panel's texts and choices to exact results by calling the static functions of
 * `MenuBarPanelLogic` with plain values. Helpers build blocks, schedules and lists with random
 * ids. Time is an argument, fixed at `now` in Berlin, so nothing depends on the machine's clock or
 * zone. The tests go from picking the active items, through the header and the texts shown when
 * nothing is active, to the choice of a warning.
 */
#include "app/ui/tray/logic/MenuBarPanelLogic.h"

#include <gtest/gtest.h>

namespace kestrand {
namespace {

using Logic = MenuBarPanelLogic;
using Filter = Logic::FilterState;
using Service = Logic::ServiceState;

// Has to stay above `now`, which is built from it: namespace-scope objects in one file are
// initialised in the order they are written.
const Calendar berlin = Calendar::inZone("Europe/Berlin");
// Wednesday 16 December 2026, 14:05 in Berlin.
const Date now = *berlin.date(2026, 12, 16, 14, 5);

SiteList list(const char* name) {
    SiteList l;
    l.id = Uuid::random();
    l.name = name;
    return l;
}

Block block(const char* name, LockMode lock, BlockDuration duration, double startedAgo, std::vector<Uuid> lists = {}) {
    Block b;
    b.id = Uuid::random();
    b.name = name;
    b.lock = lock;
    // `startedAgo` is in seconds: 3600 puts the start at 13:05, so a one-hour block ends exactly
    // at `now`.
    b.start = now.adding(-startedAgo);
    b.duration = duration;
    b.listIDs = std::move(lists);
    return b;
}

Schedule schedule(const char* name, std::set<Weekday> days, int start, int end, bool on = true,
                  LockMode lock = LockMode::soft) {
    Schedule s;
    s.id = Uuid::random();
    s.name = name;
    s.days = std::move(days);
    // `start` and `end` are minutes after midnight, so 13 * 60 is 13:00. The schedule gets a
    // single range, applied on each of its days.
    s.times = {TimeRange::withNewID(TimeOfDay(start), TimeOfDay(end))};
    s.isOn = on;
    s.lock = lock;
    return s;
}

TEST(MenuBarPanelLogicTest, ActiveItemsBlocksFirstThenRunningSchedules) {
    const auto social = list("Social networks");
    const auto gone = Uuid::random();
    const std::vector<Block> blocks{
        block("Ended", LockMode::soft, BlockDuration::timed(1, DurationUnit::hours), 3600),
        block("Evening quiet", LockMode::hard, BlockDuration::forever(), 60, {gone, social.id}),
        block("Morning focus", LockMode::soft, BlockDuration::timed(2, DurationUnit::hours), 60),
    };
    const std::vector<Schedule> schedules{
        schedule("", {Weekday::wednesday}, 13 * 60, 15 * 60),           // runs, unnamed
        schedule("Off", {Weekday::wednesday}, 13 * 60, 15 * 60, false),  // switched off
        schedule("Later", {Weekday::wednesday}, 16 * 60, 17 * 60),       // not now
    };
    const auto items = Logic::activeItems(blocks, schedules, {social}, now, berlin);
    // Three of the six remain: "Ended" ran out at 14:05, "Off" is switched off and "Later" starts
    // at 16:00. The assertion stops the test here, since the lines below index into the result.
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].title, "Evening quiet");
    // A block without an end has an empty `end`, which `remainingText` turns into "No end" below.
    EXPECT_EQ(items[0].end, std::nullopt);
    ASSERT_EQ(items[0].lists.size(), 1u);  // the deleted list is skipped
    EXPECT_EQ(items[0].lists[0].id, social.id);
    EXPECT_EQ(items[1].title, "Morning focus");
    EXPECT_EQ(items[1].softNote, "You can end it in the app");
    // Without a name, the title is put together from the schedule's day and range.
    EXPECT_EQ(items[2].title, "Wed 13:00\u201315:00 \u00b7 Schedule");
    // A running schedule ends with its current range, placed on today's date.
    EXPECT_EQ(items[2].end, berlin.date(2026, 12, 16, 15, 0));
    EXPECT_EQ(items[2].softNote, "You can turn it off in the app");
    EXPECT_EQ(Logic::lockLine(items[0]), "Hard lock \u00b7 No in-app off switch");
    EXPECT_EQ(Logic::lockLine(items[2]), "Soft lock \u00b7 You can turn it off in the app");
    // From 14:05 to 15:00.
    EXPECT_EQ(Logic::remainingText(items[2], now), "55m remaining");
    EXPECT_EQ(Logic::remainingText(items[0], now), "No end");
}

// The end is exclusive: at the very moment of its end the block is gone, half a second earlier it
// still counts.
TEST(MenuBarPanelLogicTest, BlockLeavesAtItsEnd) {
    const auto b = block("b", LockMode::soft, BlockDuration::until(now), 600);
    EXPECT_TRUE(Logic::activeItems({b}, {}, {}, now, berlin).empty());
    EXPECT_EQ(Logic::activeItems({b}, {}, {}, now.adding(-0.5), berlin).size(), 1u);
}

TEST(MenuBarPanelLogicTest, HeaderCount) {
    EXPECT_EQ(Logic::headerCount(0), "");
    EXPECT_EQ(Logic::headerCount(1), "Block active");
    EXPECT_EQ(Logic::headerCount(2), "2 blocks active");
    EXPECT_TRUE(Logic::headerIsOk(FilterHealth::enforcing));
    // A plan that is held but not saved still leaves the header ok.
    EXPECT_TRUE(Logic::headerIsOk(FilterHealth::heldNotSaved));
    // Not ok is less than a warning: the table in the `Warning` test expects none when all is
    // unknown.
    EXPECT_FALSE(Logic::headerIsOk(FilterHealth::unknown));
    EXPECT_FALSE(Logic::headerIsOk(FilterHealth::behind));
}

TEST(MenuBarPanelLogicTest, EmptyTexts) {
    EXPECT_EQ(Logic::emptyTitle(false), "Kestrand cannot show your blocks");
    EXPECT_EQ(Logic::emptyTitle(true), "Nothing is blocked right now");
    // Without a plan the detail blames the service, and schedules play no part.
    EXPECT_EQ(Logic::emptyDetail(false, {}, now, berlin), "The background service cannot report its plan.");
    EXPECT_EQ(Logic::emptyDetail(true, {}, now, berlin), "Start a block in Kestrand.");
    // Its range is still to come today, at 16:00, but a schedule that is switched off is never
    // announced as next.
    EXPECT_EQ(Logic::emptyDetail(true, {schedule("Off", {Weekday::wednesday}, 16 * 60, 17 * 60, false)}, now, berlin),
              "Start a block in Kestrand.");

    // Two schedules at the same minute: the first one in the array is named.
    const std::vector<Schedule> same{schedule("", {Weekday::thursday}, 9 * 60, 17 * 60),
                                     schedule("Second", {Weekday::thursday}, 9 * 60, 10 * 60)};
    // The unnamed schedule appears under its derived title; the start then carries the weekday, as
    // it is not today.
    EXPECT_EQ(Logic::emptyDetail(true, same, now, berlin), "Next: Thu 09:00\u201317:00, Thu 09:00");
    const std::vector<Schedule> today{schedule("Workday", {Weekday::thursday}, 9 * 60, 17 * 60),
                                      schedule("Wind down", {Weekday::wednesday}, 22 * 60, 7 * 60)};
    // The earliest start wins over array order: Wednesday 22:00 comes before Thursday 09:00. A
    // start today is given without its weekday, and the range may run past midnight.
    EXPECT_EQ(Logic::emptyDetail(true, today, now, berlin), "Next: Wind down, 22:00");
}

TEST(MenuBarPanelLogicTest, Warning) {
    struct Case {
        const char* name;
        Filter filter;
        Service service;
        FilterHealth health;
        bool shows;
        // Null in the rows that show no warning.
        const char* text;
    };
    const char* fails = "Blocking isn\u2019t working. Open Kestrand to fix it.";
    // The rows also fix which cause wins. A damaged plan has its own sentence while the filter is
    // on, even with an enforcing verdict, but gives way to the general one when the filter is
    // unknown.
    const Case cases[] = {
        {"filter off", Filter::off, Service::connected, FilterHealth::enforcing, true, fails},
        {"filter failed", Filter::failed, Service::unknown, FilterHealth::unknown, true, fails},
        {"waiting for approval", Filter::waitingForApproval, Service::connected, FilterHealth::unknown, true, fails},
        {"service not running", Filter::on, Service::notRunning, FilterHealth::unknown, true, fails},
        {"damaged with filter on", Filter::on, Service::damaged, FilterHealth::enforcing, true,
         "Kestrand lost its saved plan. Open Kestrand to see more."},
        {"damaged while filter unknown", Filter::unknown, Service::damaged, FilterHealth::unknown, true, fails},
        {"behind", Filter::on, Service::connected, FilterHealth::behind, true,
         "The filter is behind your plan. Open Kestrand to see more."},
        {"not reachable", Filter::on, Service::connected, FilterHealth::notReachable, true,
         "Kestrand can\u2019t reach the filter. Open Kestrand to see more."},
        {"not filtering", Filter::on, Service::connected, FilterHealth::notFiltering, true, fails},
        {"all fine", Filter::on, Service::connected, FilterHealth::enforcing, false, nullptr},
        {"all unknown", Filter::unknown, Service::unknown, FilterHealth::unknown, false, nullptr},
        // The verdict on the filter counts only while the filter is on.
        {"stale verdict while filter unknown", Filter::unknown, Service::connected, FilterHealth::notReachable,
         false, nullptr},
        {"behind while filter unknown", Filter::unknown, Service::unknown, FilterHealth::behind, false, nullptr},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Logic::showsWarning(c.filter, c.service, c.health), c.shows) << c.name;
        // The text is asked for only where a warning shows; the other rows leave it open.
        if (c.text) {
            EXPECT_EQ(Logic::warningText(c.filter, c.service, c.health), c.text) << c.name;
        }
    }
}

}  // namespace
}  // namespace kestrand
