#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <string>

#include "plan/WeeklyTimes.h"

using namespace kestrand;

namespace {

const Calendar& newYork() {
    static const Calendar calendar = Calendar::inZone("America/New_York");
    return calendar;
}

// A wall-clock moment in New York.
Date ny(int y, int mo, int d, int h = 0, int mi = 0) { return *newYork().date(y, mo, d, h, mi); }

Date utc(int y, int mo, int d, int h = 0, int mi = 0) { return *Calendar::utc().date(y, mo, d, h, mi); }

constexpr int hm(int h, int m) { return h * 60 + m; }

std::string show(Date d) {
    const auto c = Calendar::utc().components(d);
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02dZ", c.year, c.month, c.day, c.hour, c.minute);
    return buffer;
}

std::string show(const std::optional<Window>& w) { return w ? show(w->start) + "/" + show(w->end) : "none"; }

std::string show(const std::vector<Window>& windows) {
    std::string s;
    for (const auto& w : windows) s += show(std::optional<Window>(w)) + " ";
    return s;
}

}  // namespace

// Friday 2024-05-10 has no clock change nearby in New York.
TEST(WeeklyTimes, NightRangeBelongsToTheDayItStarts) {
    const WeeklyTimes friday{{5}, {{hm(22, 0), hm(7, 0)}}};
    const Window expected{ny(2024, 5, 10, 22), ny(2024, 5, 11, 7)};
    struct Case {
        Date at;
        std::optional<Window> window;
    };
    const Case cases[] = {
        {ny(2024, 5, 10, 21, 59), std::nullopt},
        {ny(2024, 5, 10, 22, 0), expected},
        {ny(2024, 5, 11, 6, 59), expected},
        {ny(2024, 5, 11, 7, 0), std::nullopt},
        {ny(2024, 5, 11, 22, 30), std::nullopt},  // Saturday night is not Friday night
    };
    for (const auto& c : cases) {
        EXPECT_EQ(show(friday.currentWindow(c.at, newYork())), show(c.window)) << show(c.at);
    }
    EXPECT_EQ(show(*friday.nextBoundary(ny(2024, 5, 10, 12), newYork())), show(ny(2024, 5, 10, 22)));
    EXPECT_EQ(show(*friday.nextBoundary(ny(2024, 5, 10, 22), newYork())), show(ny(2024, 5, 11, 7)));
    // After Saturday's end the next boundary is a week later.
    EXPECT_EQ(show(*friday.nextBoundary(ny(2024, 5, 11, 7), newYork())), show(ny(2024, 5, 17, 22)));
}

TEST(WeeklyTimes, EqualStartAndEndLastADay) {
    struct Case {
        WeeklyTimes times;
        Date at;
        std::optional<Window> expected;
    };
    const Case cases[] = {
        {{{3}, {{0, 0}}}, ny(2024, 5, 8, 12), Window{ny(2024, 5, 8), ny(2024, 5, 9)}},
        {{{3}, {{0, 0}}}, ny(2024, 5, 9, 0), std::nullopt},
        {{{3}, {{hm(9, 0), hm(9, 0)}}}, ny(2024, 5, 9, 8, 59), Window{ny(2024, 5, 8, 9), ny(2024, 5, 9, 9)}},
        {{{3}, {{hm(9, 0), hm(9, 0)}}}, ny(2024, 5, 8, 8, 59), std::nullopt},
        // 24 wall-clock hours over the spring change are 23 real hours.
        {{{6}, {{hm(12, 0), hm(12, 0)}}}, ny(2024, 3, 10, 11), Window{utc(2024, 3, 9, 17), utc(2024, 3, 10, 16)}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(show(c.times.currentWindow(c.at, newYork())), show(c.expected)) << show(c.at);
    }
}

TEST(WeeklyTimes, AllDayEveryDayMergesIntoOneWindow) {
    const WeeklyTimes always{{1, 2, 3, 4, 5, 6, 7}, {{0, 0}}};
    const Date from = ny(2024, 5, 8, 12);
    const auto windows = always.windows(from, from.adding(3 * 86400.0), newYork());
    ASSERT_EQ(windows.size(), 1u) << show(windows);
    // The walk starts the day before `from` and its last day is the one on
    // which `to` falls; that day's range ends a day later.
    EXPECT_EQ(show(windows[0].start), show(ny(2024, 5, 7)));
    EXPECT_EQ(show(windows[0].end), show(ny(2024, 5, 12)));
    // The next change reports the end of the merged window.
    EXPECT_EQ(show(*always.nextBoundary(from, newYork())), show(ny(2024, 5, 17)));
}

TEST(WeeklyTimes, TouchingRangesMerge) {
    const WeeklyTimes times{{3}, {{hm(12, 0), hm(15, 0)}, {hm(9, 0), hm(12, 0)}}};
    const auto windows = times.windows(ny(2024, 5, 8), ny(2024, 5, 9), newYork());
    ASSERT_EQ(windows.size(), 1u) << show(windows);
    EXPECT_EQ(show(std::optional(windows[0])), show(Window{ny(2024, 5, 8, 9), ny(2024, 5, 8, 15)}));
    EXPECT_EQ(show(*times.nextBoundary(ny(2024, 5, 8, 11), newYork())), show(ny(2024, 5, 8, 15)));

    // A night range that runs into the next day's morning range.
    const WeeklyTimes night{{3, 4}, {{hm(22, 0), hm(7, 0)}, {hm(7, 0), hm(8, 0)}}};
    const auto w = night.currentWindow(ny(2024, 5, 9, 7, 30), newYork());
    EXPECT_EQ(show(w), show(Window{ny(2024, 5, 8, 22), ny(2024, 5, 9, 8)}));
}

TEST(WeeklyTimes, WindowsOnDaylightSavingDays) {
    struct Case {
        const char* why;
        WeeklyTimes times;
        Date from, to;
        std::vector<Window> expected;
    };
    // Sunday 2024-03-10: 02:00 EST jumps to 03:00 EDT. Sunday 2024-11-03:
    // 02:00 EDT goes back to 01:00 EST.
    const Case cases[] = {
        {"skipped start moves to the jump", {{7}, {{hm(2, 30), hm(4, 0)}}}, ny(2024, 3, 10), ny(2024, 3, 11),
         {Window{utc(2024, 3, 10, 7), utc(2024, 3, 10, 8)}}},
        {"range inside the gap gives nothing", {{7}, {{hm(2, 0), hm(2, 30)}}}, ny(2024, 3, 10), ny(2024, 3, 11),
         {}},
        {"repeated hour: the first 01:30, 1.5 h", {{7}, {{hm(1, 30), hm(2, 0)}}}, ny(2024, 11, 3), ny(2024, 11, 4),
         {Window{utc(2024, 11, 3, 5, 30), utc(2024, 11, 3, 7)}}},
        {"night across fall back lasts 10 h", {{6}, {{hm(22, 0), hm(7, 0)}}}, ny(2024, 11, 2, 12),
         ny(2024, 11, 3), {Window{utc(2024, 11, 3, 2), utc(2024, 11, 3, 12)}}},
        {"night across spring forward lasts 8 h", {{6}, {{hm(22, 0), hm(7, 0)}}}, ny(2024, 3, 9, 12),
         ny(2024, 3, 10), {Window{utc(2024, 3, 10, 3), utc(2024, 3, 10, 11)}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<Window> inSpan;
        for (const auto& w : c.times.windows(c.from, c.to, newYork())) {
            if (w.end > c.from && w.start < c.to) inSpan.push_back(w);
        }
        EXPECT_EQ(show(inSpan), show(c.expected));
    }
}

TEST(WeeklyTimes, ZonesWithOddTransitions) {
    // Lord Howe moves its clocks by half an hour: 02:00 becomes 02:30.
    const Calendar lordHowe = Calendar::inZone("Australia/Lord_Howe");
    const WeeklyTimes early{{7}, {{hm(2, 0), hm(3, 0)}}};
    const auto w = early.currentWindow(utc(2024, 10, 5, 15, 45), lordHowe);
    EXPECT_EQ(show(w), show(Window{utc(2024, 10, 5, 15, 30), utc(2024, 10, 5, 16)}));
    // Santiago skips midnight on 2024-09-08: the day starts at 01:00.
    const Calendar santiago = Calendar::inZone("America/Santiago");
    const WeeklyTimes fromMidnight{{7}, {{0, hm(2, 0)}}};
    EXPECT_EQ(show(fromMidnight.currentWindow(utc(2024, 9, 8, 4, 30), santiago)),
              show(Window{utc(2024, 9, 8, 4), utc(2024, 9, 8, 5)}));
    // Apia has no Friday 2011-12-30: a Friday range finds no day there.
    const Calendar apia = Calendar::inZone("Pacific/Apia");
    const WeeklyTimes fridays{{5}, {{hm(9, 0), hm(17, 0)}}};
    EXPECT_TRUE(fridays.windows(utc(2011, 12, 27), utc(2012, 1, 3), apia).empty());
    // The Thursday before the jump is still there.
    const WeeklyTimes thursdays{{4}, {{hm(9, 0), hm(17, 0)}}};
    EXPECT_EQ(show(thursdays.windows(utc(2011, 12, 27), utc(2012, 1, 3), apia)),
              show(std::vector<Window>{{utc(2011, 12, 29, 19), utc(2011, 12, 30, 3)}}));
}

TEST(WeeklyTimes, NothingToWalkGivesNoWindows) {
    const Date from = ny(2024, 5, 8, 12);
    const Date to = from.adding(7 * 86400.0);
    struct Case {
        const char* why;
        WeeklyTimes times;
    };
    const Case cases[] = {
        {"no days", {{}, {{60, 120}}}},
        {"only days outside 1-7", {{0, 8, -1, INT_MAX, INT_MIN}, {{60, 120}}}},
        {"no ranges", {{1, 2, 3, 4, 5, 6, 7}, {}}},
        {"ranges outside a day's minutes", {{1, 2, 3, 4, 5, 6, 7},
                                            {{-30, 60}, {1440, 60}, {60, 1440}, {60, -1}, {INT_MIN, INT_MAX}}}},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(c.times.windows(from, to, newYork()).empty()) << c.why;
        EXPECT_FALSE(c.times.currentWindow(from, newYork())) << c.why;
        EXPECT_FALSE(c.times.nextBoundary(from, newYork())) << c.why;
    }
    // A good range beside bad ones still counts.
    const WeeklyTimes mixed{{3, 99}, {{-5, 60}, {hm(9, 0), hm(10, 0)}}};
    EXPECT_EQ(show(mixed.currentWindow(ny(2024, 5, 8, 9, 30), newYork())),
              show(Window{ny(2024, 5, 8, 9), ny(2024, 5, 8, 10)}));
}

TEST(WeeklyTimes, SpanEdges) {
    const WeeklyTimes daily{{1, 2, 3, 4, 5, 6, 7}, {{hm(9, 0), hm(10, 0)}}};
    const Date from = ny(2024, 5, 8, 12);
    // `to` at or before the first walked day's start: nothing walked.
    EXPECT_TRUE(daily.windows(from, ny(2024, 5, 7), newYork()).empty());
    EXPECT_TRUE(daily.windows(from, ny(2024, 5, 6), newYork()).empty());
    // Windows are not clipped: the day before `from` is walked, and its
    // window ended long before `from`.
    const auto windows = daily.windows(from, ny(2024, 5, 7, 0, 1), newYork());
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(show(std::optional(windows[0])), show(Window{ny(2024, 5, 7, 9), ny(2024, 5, 7, 10)}));
    // Repeated and unordered days mean the same weekdays.
    const WeeklyTimes a{{7, 1, 1}, {{hm(9, 0), hm(10, 0)}}};
    const WeeklyTimes b{{1, 7}, {{hm(9, 0), hm(10, 0)}}};
    EXPECT_EQ(show(a.windows(from, from.adding(9 * 86400.0), newYork())),
              show(b.windows(from, from.adding(9 * 86400.0), newYork())));
    EXPECT_EQ(a.windows(from, from.adding(9 * 86400.0), newYork()).size(), 2u);  // Sunday 12th, Monday 13th
}

TEST(WeeklyTimes, DatesOutsideAnyCalendarGiveNothing) {
    const WeeklyTimes daily{{1, 2, 3, 4, 5, 6, 7}, {{0, 0}}};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (const double bad : {nan, inf, -inf, 1e12, -1e12, 1e300}) {
        EXPECT_FALSE(daily.currentWindow(Date{bad}, newYork())) << bad;
        EXPECT_FALSE(daily.nextBoundary(Date{bad}, newYork())) << bad;
        EXPECT_TRUE(daily.windows(Date{bad}, Date{bad}.adding(86400.0), newYork()).empty()) << bad;
    }
    // Near the edge of the calendar the walk stops where days run out.
    const auto edge = daily.windows(Date{1e11 - 5 * 86400.0}, Date{1e11 + 5 * 86400.0}, Calendar::utc());
    ASSERT_FALSE(edge.empty());
    EXPECT_LE(edge.back().end, Date{1e11});
}

TEST(WeeklyTimes, EarliestDate) {
    EXPECT_FALSE(earliestDate({}));
    EXPECT_EQ(earliestDate({Date{3}, Date{1}, Date{2}}), Date{1});
    EXPECT_EQ(earliestDate({Date{-0.5}}), Date{-0.5});
}
