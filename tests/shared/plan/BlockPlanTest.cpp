/*
 * Tests the questions a BlockPlan answers about a moment: which blocks and schedules are in force,
 * which hosts they block and until when, whether a hard lock outlasts a limit, and when the state
 * changes next. Small builders make plans from names, ends and weekly windows, and each query gets
 * its moment as an argument, so the machine's clock plays no part. The time zone does come from
 * shared state: the fixture sets Calendar's zone source before a test and clears it afterwards.
 * Expected moments are built in fixed zones and do not depend on that source.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "plan/BlockPlan.h"
#include "platform/Calendar.h"

using namespace kestrand;

namespace {

// The result is dereferenced unchecked, so pass only dates and times the calendar can resolve.
Date ny(int y, int mo, int d, int h = 0, int mi = 0) {
    return *Calendar::inZone("America/New_York").date(y, mo, d, h, mi);
}

Date utc(int y, int mo, int d, int h = 0, int mi = 0) { return *Calendar::utc().date(y, mo, d, h, mi); }

// Minutes since midnight, the unit of the weekly ranges: hm(2, 30) is 150.
constexpr int hm(int h, int m) { return h * 60 + m; }

// Turns a moment into UTC text so that a failed comparison is readable and a missing date shows as
// "none". Fractions of a second are not printed, so two moments within the same second compare as
// equal.
std::string show(std::optional<Date> d) {
    if (!d) return "none";
    const auto c = Calendar::utc().components(*d);
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02dZ", c.year, c.month, c.day, c.hour, c.minute,
                  c.second);
    return buffer;
}

// The default start, Date{0}, is the beginning of 2001, long before the moments in 2024 that most
// tests ask about. The id is random, so tests tell blocks apart by name.
PlannedBlock block(const std::string& name, std::optional<Date> end, std::vector<std::string> hosts,
                   bool hard = false, Date start = Date{0}) {
    PlannedBlock b;
    b.id = Uuid::random();
    b.name = name;
    b.hard = hard;
    b.start = start;
    b.end = end;
    b.hosts = std::move(hosts);
    return b;
}

// The flags are hard first, then isOn: "true, false" makes a hard schedule that is switched off.
PlannedSchedule schedule(const std::string& name, WeeklyTimes times, std::vector<std::string> hosts,
                         bool hard = false, bool isOn = true) {
    PlannedSchedule s;
    s.id = Uuid::random();
    s.name = name;
    s.hard = hard;
    s.isOn = isOn;
    s.times = std::move(times);
    s.hosts = std::move(hosts);
    return s;
}

template <typename T>
std::vector<std::string> names(const std::vector<T>& items) {
    std::vector<std::string> result;
    for (const auto& item : items) result.push_back(item.name);
    return result;
}

// Every test here asks in New York's wall-clock time.
class BlockPlanTest : public ::testing::Test {
protected:
    // The source captures this and reads zone at each call, so a test can change the zone midway
    // by assigning to the member.
    void SetUp() override {
        Calendar::setZoneSource([this] { return zone; });
    }
    // Clears the source before the fixture is destroyed; otherwise Calendar would keep a function
    // that points to a dead object.
    void TearDown() override { Calendar::setZoneSource({}); }
    std::string zone = "America/New_York";
};

// Wednesday 2024-05-08, no clock change nearby.
const WeeklyTimes wednesdayMorning{{3}, {{hm(9, 0), hm(12, 0)}}};
// Days count from Monday as 1 to Sunday as 7, so 3 is Wednesday. This window opens at the minute
// the morning one closes, which lets a test ask at noon which of the two holds.
const WeeklyTimes wednesdayAfternoon{{3}, {{hm(12, 0), hm(15, 0)}}};

}  // namespace

// A block counts as running while its end lies after the moment: an end at exactly 10:00 is over,
// one a millisecond later is not. The start plays no part, so "startsLater", which begins a minute
// after the moment, is in the result.
TEST_F(BlockPlanTest, RunningBlocksDependOnTheEndAlone) {
    const Date m = ny(2024, 5, 8, 10);
    BlockPlan plan;
    plan.blocks = {
        block("ended", m.adding(-1), {}),
        block("endsNow", m, {}),
        block("endsLater", m.adding(0.001), {}),
        block("noEnd", std::nullopt, {}),
        block("startsLater", m.adding(3600), {}, false, m.adding(60)),
    };
    plan.blocks.back().end = m.adding(7200);
    EXPECT_EQ(names(plan.runningBlocks(m)), (std::vector<std::string>{"endsLater", "noEnd", "startsLater"}));
}

TEST_F(BlockPlanTest, ActiveSchedulesAreSwitchedOnAndInAWindow) {
    BlockPlan plan;
    plan.schedules = {
        schedule("soft", wednesdayMorning, {}),
        schedule("off", wednesdayMorning, {}, true, false),
        schedule("hard", wednesdayMorning, {}, true),
        schedule("afternoon", wednesdayAfternoon, {}),
    };
    EXPECT_EQ(names(plan.activeSchedules(ny(2024, 5, 8, 10))), (std::vector<std::string>{"soft", "hard"}));
    // A window includes its start and excludes its end, so at 12:00 the morning schedules are out
    // and the afternoon one is in. At 15:00 none is left.
    EXPECT_EQ(names(plan.activeSchedules(ny(2024, 5, 8, 12))), (std::vector<std::string>{"afternoon"}));
    EXPECT_TRUE(plan.activeSchedules(ny(2024, 5, 8, 15)).empty());
}

TEST_F(BlockPlanTest, TheZoneIsReadAtEachQuery) {
    BlockPlan plan;
    plan.schedules = {schedule("mornings", WeeklyTimes{{1, 2, 3, 4, 5, 6, 7}, {{hm(9, 0), hm(17, 0)}}}, {"x.com"})};
    const Date m = utc(2024, 5, 8, 14);  // 10:00 in New York, 23:00 in Tokyo
    EXPECT_EQ(plan.blockedHosts(m).size(), 1u);
    // No new call to setZoneSource() is needed. The same moment is now 23:00, past the end of the
    // window at 17:00.
    zone = "Asia/Tokyo";
    EXPECT_TRUE(plan.blockedHosts(m).empty());
    EXPECT_EQ(show(plan.nextChange(m)), show(utc(2024, 5, 9, 0)));  // 09:00 in Tokyo
}

TEST_F(BlockPlanTest, BlockedHostsAreTheUnionAsStored) {
    const Date m = ny(2024, 5, 8, 10);
    BlockPlan plan;
    plan.blocks = {
        block("a", m.adding(60), {"a.com", "WWW.Shared.com."}),
        block("b", std::nullopt, {"b.com", "a.com"}),
        block("ended", m, {"ended.com"}),
    };
    plan.schedules = {
        schedule("on", wednesdayMorning, {"s.com", "shared.com"}),
        schedule("off", wednesdayMorning, {"off.com"}, false, false),
        schedule("later", wednesdayAfternoon, {"later.com"}),
    };
    EXPECT_EQ(plan.blockedHosts(m),
              (std::set<std::string>{"a.com", "WWW.Shared.com.", "b.com", "s.com", "shared.com"}));
    // Block "a" ended at 10:01, but a.com stays because "b" lists it too and has no end.
    EXPECT_EQ(plan.blockedHosts(ny(2024, 5, 8, 12)), (std::set<std::string>{"a.com", "b.com", "later.com"}));
}

// An empty result has two meanings: nothing blocks the host, or something blocks it without an
// end. A caller that must tell them apart needs another query, such as blockedHosts().
TEST_F(BlockPlanTest, BlockedUntil) {
    const Date m = ny(2024, 5, 8, 9, 30);
    const Date ten = ny(2024, 5, 8, 10);
    const Date twelve = ny(2024, 5, 8, 12);
    const Date thirteen = ny(2024, 5, 8, 13);
    struct Case {
        const char* why;
        BlockPlan plan;
        std::string host;
        std::optional<Date> expected;
    };
    const Case cases[] = {
        {"latest of two blocks", {{block("a", ten, {"x.com"}), block("b", twelve, {"x.com"})}, {}}, "x.com", twelve},
        {"a block without end wins",
         {{block("a", ten, {"x.com"}), block("b", twelve, {"x.com"}), block("c", std::nullopt, {"x.com"})}, {}},
         "x.com", std::nullopt},
        {"nothing lists it", {{block("a", ten, {"y.com"})}, {}}, "x.com", std::nullopt},
        {"ended block does not count", {{block("a", m, {"x.com"}), block("b", ten, {"x.com"})}, {}}, "x.com", ten},
        {"schedule window end", {{block("a", ten, {"x.com"})}, {schedule("s", wednesdayMorning, {"x.com"})}}, "x.com",
         twelve},
        {"switched-off schedule ignored",
         {{block("a", ten, {"x.com"})}, {schedule("s", wednesdayMorning, {"x.com"}, false, false)}}, "x.com", ten},
        {"inactive schedule ignored", {{}, {schedule("s", wednesdayAfternoon, {"x.com"})}}, "x.com", std::nullopt},
        // Stored entries and the asked host are compared in normal form.
        {"stored with www", {{block("a", ten, {"www.x.com"})}, {}}, "x.com", ten},
        {"stored in upper case", {{block("a", ten, {"X.com"})}, {}}, "x.com", ten},
        {"stored with a trailing dot", {{block("a", ten, {"x.com."})}, {}}, "x.com", ten},
        {"asked in stored form", {{block("a", ten, {"x.com"})}, {}}, "WWW.X.COM..", ten},
        {"schedule stored with www",
         {{block("a", ten, {"x.com"})}, {schedule("s", WeeklyTimes{{3}, {{hm(9, 0), hm(13, 0)}}}, {"www.X.com."})}},
         "x.com", thirteen},
        {"a parent entry is another entry", {{block("a", ten, {"x.com"})}, {}}, "sub.x.com", std::nullopt},
        {"www only once", {{block("a", ten, {"www.www.x.com"})}, {}}, "x.com", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(show(c.plan.blockedUntil(c.host, m)), show(c.expected)) << c.why;
    }
}

TEST_F(BlockPlanTest, HardLockPastALimit) {
    const Date m = ny(2024, 5, 8, 10);
    const Date limit = ny(2024, 5, 15, 10);
    const Date noon = ny(2024, 5, 8, 12);  // end of the morning window
    struct Case {
        const char* why;
        BlockPlan plan;
        Date limit;
        bool expected;
    };
    // The lock must end strictly after the limit: a window that closes at noon gives false for a
    // limit of noon and true for 11:59:59. Only the window open now counts. The limit of May 15,
    // 10:00 falls inside next week's window, yet the hard schedule gives false because its present
    // window closes on May 8.
    const Case cases[] = {
        {"hard block ends at the limit", {{block("a", limit, {}, true)}, {}}, limit, false},
        {"hard block ends a second later", {{block("a", limit.adding(1), {}, true)}, {}}, limit, true},
        {"hard block without end", {{block("a", std::nullopt, {}, true)}, {}}, limit, true},
        {"soft block without end", {{block("a", std::nullopt, {})}, {}}, limit, false},
        {"ended hard block", {{block("a", m, {}, true)}, {}}, limit, false},
        {"hard schedule window ends before", {{}, {schedule("s", wednesdayMorning, {}, true)}}, limit, false},
        {"hard schedule window ends at it", {{}, {schedule("s", wednesdayMorning, {}, true)}}, noon, false},
        {"hard schedule window ends past it", {{}, {schedule("s", wednesdayMorning, {}, true)}}, noon.adding(-1),
         true},
        {"switched-off hard schedule", {{}, {schedule("s", wednesdayMorning, {}, true, false)}}, noon.adding(-1),
         false},
        {"soft schedule", {{}, {schedule("s", wednesdayMorning, {})}}, noon.adding(-1), false},
        {"inactive hard schedule", {{}, {schedule("s", wednesdayAfternoon, {}, true)}}, noon.adding(-1), false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.plan.holdsHardLock(c.limit, m), c.expected) << c.why;
}

TEST_F(BlockPlanTest, NextChange) {
    const Date m = ny(2024, 5, 8, 11);
    struct Case {
        const char* why;
        BlockPlan plan;
        std::optional<Date> expected;
    };
    // The answer is the earliest end of a running block or edge of a switched-on schedule's window
    // after 11:00. Ranges that touch count as one: 9:00 to 12:00 and 12:00 to 15:00 give 15:00,
    // since nothing changes at noon.
    const Case cases[] = {
        {"nothing ever changes",
         {{block("a", std::nullopt, {"x.com"})}, {schedule("s", wednesdayMorning, {"x.com"}, true, false)}},
         std::nullopt},
        {"touching ranges change at their joint end",
         {{}, {schedule("s", WeeklyTimes{{3}, {{hm(9, 0), hm(12, 0)}, {hm(12, 0), hm(15, 0)}}}, {})}},
         ny(2024, 5, 8, 15)},
        {"a block end comes first",
         {{block("a", ny(2024, 5, 8, 11, 30), {})}, {schedule("s", wednesdayMorning, {})}}, ny(2024, 5, 8, 11, 30)},
        {"ended blocks do not count", {{block("a", m, {})}, {schedule("s", wednesdayMorning, {})}}, ny(2024, 5, 8, 12)},
        {"an inactive schedule's next start",
         {{}, {schedule("s", wednesdayAfternoon, {}), schedule("t", WeeklyTimes{{5}, {{0, 60}}}, {})}},
         ny(2024, 5, 8, 12)},
        {"next week's window", {{}, {schedule("s", WeeklyTimes{{3}, {{hm(8, 0), hm(9, 0)}}}, {})}},
         ny(2024, 5, 15, 8)},
    };
    for (const auto& c : cases) EXPECT_EQ(show(c.plan.nextChange(m)), show(c.expected)) << c.why;
}

TEST_F(BlockPlanTest, DaylightSavingInNewYork) {
    // Sunday 2024-03-10: 02:00 EST becomes 03:00 EDT.
    const BlockPlan spring{{}, {schedule("s", WeeklyTimes{{7}, {{hm(2, 30), hm(4, 0)}}}, {"x.com"}),
                                schedule("gap", WeeklyTimes{{7}, {{hm(2, 0), hm(2, 30)}}}, {"gap.com"})}};
    // 02:30 does not exist on this day, so the window opens at the jump, 03:00 EDT or 07:00 UTC.
    // The "gap" range lies wholly inside the skipped hour and never opens, which is why gap.com is
    // missing on the next line.
    EXPECT_EQ(show(spring.nextChange(ny(2024, 3, 9, 12))), show(utc(2024, 3, 10, 7)));
    EXPECT_EQ(spring.blockedHosts(utc(2024, 3, 10, 7)), std::set<std::string>{"x.com"});
    // The end, 04:00 EDT, is 08:00 UTC, so the window lasts one hour instead of an hour and a
    // half.
    EXPECT_EQ(show(spring.blockedUntil("x.com", utc(2024, 3, 10, 7, 30))), show(utc(2024, 3, 10, 8)));
    EXPECT_TRUE(spring.blockedHosts(utc(2024, 3, 10, 6, 59)).empty());

    // Sunday 2024-11-03: 02:00 EDT goes back to 01:00 EST.
    const BlockPlan fall{{}, {schedule("s", WeeklyTimes{{7}, {{hm(1, 30), hm(2, 0)}}}, {"x.com"}),
                              schedule("night", WeeklyTimes{{6}, {{hm(22, 0), hm(7, 0)}}}, {"n.com"})}};
    // The first 01:30 (EDT) starts the range; it lasts an hour and a half.
    EXPECT_EQ(show(fall.blockedUntil("x.com", utc(2024, 11, 3, 5, 30))), show(utc(2024, 11, 3, 7)));
    // 06:45 UTC is 01:45 EST, the second pass through that hour, and the window from the first
    // pass is still open.
    EXPECT_EQ(fall.blockedHosts(utc(2024, 11, 3, 6, 45)), (std::set<std::string>{"n.com", "x.com"}));
    // Saturday 22:00 EDT to Sunday 07:00 EST is ten hours.
    EXPECT_EQ(show(fall.blockedUntil("n.com", utc(2024, 11, 3, 2))), show(utc(2024, 11, 3, 12)));
    // The moment is the very end of the 01:30 window. A change at the moment itself is not
    // returned, so the answer is the end of the night window.
    EXPECT_EQ(show(fall.nextChange(utc(2024, 11, 3, 7))), show(utc(2024, 11, 3, 12)));
}

// A range with equal ends at midnight covers the whole day. One whose end is before its start runs
// into the next day and belongs to the day it starts on, so Wednesday's night window still blocks
// on Thursday at 06:59.
TEST_F(BlockPlanTest, AllDayAndNightRanges) {
    const BlockPlan plan{{}, {schedule("allDay", WeeklyTimes{{3}, {{0, 0}}}, {"a.com"}),
                              schedule("night", WeeklyTimes{{3}, {{hm(22, 0), hm(7, 0)}}}, {"n.com"})}};
    EXPECT_EQ(show(plan.blockedUntil("a.com", ny(2024, 5, 8, 0))), show(ny(2024, 5, 9)));
    EXPECT_EQ(show(plan.blockedUntil("n.com", ny(2024, 5, 9, 6, 59))), show(ny(2024, 5, 9, 7)));
    EXPECT_TRUE(plan.blockedHosts(ny(2024, 5, 9, 7)).empty());
    // The all-day window ends at midnight, two hours after the night window opens, so the opening
    // comes first.
    EXPECT_EQ(show(plan.nextChange(ny(2024, 5, 8, 12))), show(ny(2024, 5, 8, 22)));
}

TEST_F(BlockPlanTest, MomentsOutsideAnyCalendar) {
    const BlockPlan plan{{block("noEnd", std::nullopt, {"x.com"}, true), block("ends", Date{100}, {"y.com"}, true)},
                         {schedule("always", WeeklyTimes{{1, 2, 3, 4, 5, 6, 7}, {{0, 0}}}, {"s.com"}, true)}};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // No calendar date can be worked out for these moments, so schedules drop out, even one that
    // covers every day. Blocks need no calendar, and one without an end stays in force. Nothing is
    // expected of y.com here because its end, Date{100}, is still ahead at -1e12 but past at 1e12.
    for (const double bad : {nan, 1e12, -1e12, std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(bad);
        const Date m{bad};
        EXPECT_TRUE(plan.activeSchedules(m).empty());
        const auto hosts = plan.blockedHosts(m);
        EXPECT_TRUE(hosts.count("x.com"));
        EXPECT_FALSE(hosts.count("s.com"));
        EXPECT_TRUE(plan.holdsHardLock(m, m));
        // Empty here means blocked without an end, as the x.com check above shows.
        EXPECT_FALSE(plan.blockedUntil("x.com", m));
    }
    // The block's end is still found when the schedule can give no edge. At 1e12 that end has
    // passed, and nothing is left to change.
    EXPECT_EQ(show(plan.nextChange(Date{-1e12})), show(Date{100}));
    EXPECT_FALSE(plan.nextChange(Date{1e12}));
}
