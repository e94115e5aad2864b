/*
 * Checks the texts a block card shows: the time left, a short date and time, and the range from
 * start to end. The current moment, the calendar and the locale are handed in by the tests, so no
 * result depends on the machine's clock or settings. Countdown and panel text share the same steps
 * and differ in their last word, "left" or "remaining".
 */
#include "app/ui/blocks/logic/BlockCardLogic.h"

#include <gtest/gtest.h>

#include "app/ui/common/logic/TimeLeft.h"

namespace kestrand {
namespace {

// Used by the helper below for every fixed moment in these tests.
const Calendar berlin = Calendar::inZone("Europe/Berlin");

// A moment in December 2026, read as Berlin time. The result is dereferenced without a check, so
// the day and time must exist; Berlin is one hour ahead of UTC throughout that month.
Date at(int day, int hour, int minute) { return *berlin.date(2026, 12, day, hour, minute); }

// A block whose end lies `secondsLeft` after now.
Block endingIn(double secondsLeft, Date now) {
    Block block;
    // Ten minutes back, so that even the case ending 30 seconds ago has its end after its start.
    block.start = now.adding(-600);
    block.duration = BlockDuration::until(now.adding(secondsLeft));
    return block;
}

// Whole units are cut, not rounded: 3900 s is 1 hour and 300 s, so "1h 5m", and 172799 s is one
// second short of two days and still reads "1 day". From 86400 s on only days are shown, and an
// end in the past is treated as zero.
TEST(BlockCardLogicTest, CountdownSteps) {
    struct Case {
        const char* name;
        double left;
        const char* text;
    };
    const Case cases[] = {
        {"passed end counts as zero", -30, "Less than a minute left"},
        {"zero", 0, "Less than a minute left"},
        {"59 s", 59, "Less than a minute left"},
        {"59.9 s is cut toward zero", 59.9, "Less than a minute left"},
        {"60 s", 60, "1m left"},
        {"3599 s", 3599, "59m left"},
        {"3600 s", 3600, "1h 0m left"},
        {"one hour and five minutes", 3900, "1h 5m left"},
        {"86399 s", 86399, "23h 59m left"},
        {"86400 s", 86400, "1 day left"},
        {"172799 s", 172799, "1 day left"},
        {"172800 s", 172800, "2 days left"},
        {"a week", 7 * 86400 + 5, "7 days left"},
    };
    const Date now = at(16, 14, 5);
    for (const auto& c : cases) {
        EXPECT_EQ(BlockCardLogic::countdownText(endingIn(c.left, now), now), c.text) << c.name;
    }
}

TEST(BlockCardLogicTest, CountdownOfTimedAndForeverBlocks) {
    const Date now = at(16, 14, 5);
    Block timed;
    // Thirty minutes of the two hours are gone, which leaves 90 minutes.
    timed.start = now.adding(-30 * 60);
    timed.duration = BlockDuration::timed(2, DurationUnit::hours);
    EXPECT_EQ(BlockCardLogic::countdownText(timed, now), "1h 30m left");

    Block forever;
    forever.start = now.adding(-86400 * 3);
    forever.duration = BlockDuration::forever();
    EXPECT_EQ(BlockCardLogic::countdownText(forever, now), "No end");
}

TEST(BlockCardLogicTest, FarEndDoesNotOverflow) {
    const Date now = at(16, 14, 5);
    // The number fits a cap of 1e15 seconds: divided by 86400 and cut, that is 11574074074 days.
    // Turning 1e300 into an integer without a limit would be undefined.
    EXPECT_EQ(BlockCardLogic::countdownText(endingIn(1e300, now), now), "11574074074 days left");
}

TEST(BlockCardLogicTest, RemainingTextOfThePanel) {
    struct Case {
        const char* name;
        std::optional<double> left;
        const char* text;
    };
    const Case cases[] = {
        {"no end", std::nullopt, "No end"},
        {"59 s", 59, "Less than a minute remaining"},
        {"60 s", 60, "1m remaining"},
        {"12 minutes", 12 * 60 + 30, "12m remaining"},
        {"one hour", 3600, "1h 0m remaining"},
        {"3h 5m", 3 * 3600 + 5 * 60, "3h 5m remaining"},
        {"47 hours", 47 * 3600, "1 day remaining"},
        {"48 hours", 48 * 3600, "2 days remaining"},
    };
    const Date now = at(16, 14, 5);
    for (const auto& c : cases) {
        std::optional<Date> end;
        // A case without a number leaves the end empty, which stands for a block that does not
        // end.
        if (c.left) end = now.adding(*c.left);
        EXPECT_EQ(TimeLeft::until(end, now).remainingText(), c.text) << c.name;
    }
}

// Today is decided by calendar day, so 09:00 on the 16th stands alone while 22:30 on the evening
// before gets its date. The locale sets the order of day and month and the 12 or 24 hour clock;
// the American form has a narrow no-break space before "PM", which a plain space would not match.
TEST(BlockCardLogicTest, ShortDateTimeShowsTheDayOnlyOffToday) {
    const Date now = at(16, 14, 5);
    EXPECT_EQ(BlockCardLogic::shortDateTime(at(16, 9, 0), now, berlin, "en_GB"), "09:00");
    EXPECT_EQ(BlockCardLogic::shortDateTime(at(15, 22, 30), now, berlin, "en_GB"), "15 Dec 22:30");
    EXPECT_EQ(BlockCardLogic::shortDateTime(at(17, 7, 5), now, berlin, "de_DE"), "17. Dez. 07:05");
    EXPECT_EQ(BlockCardLogic::shortDateTime(at(17, 19, 5), now, berlin, "en_US"), "Dec 17 7:05\u202fPM");
}

TEST(BlockCardLogicTest, ShortDateTimeUsesTheCalendarsZone) {
    // 23:30 in Berlin is 22:30 UTC on the same day, and 08:30 the next day in Tokyo.
    const Date now = at(16, 23, 30);
    EXPECT_EQ(BlockCardLogic::shortDateTime(now, now, Calendar::utc(), "en_GB"), "22:30");
    // In Tokyo 22:30 UTC is 07:30 on the 17th, while the reference, noon in Berlin, is 20:00 on
    // the 16th. Compared in Berlin, both would fall on the 16th and the date would be missing.
    EXPECT_EQ(BlockCardLogic::shortDateTime(now, at(16, 12, 0), Calendar::inZone("Asia/Tokyo"), "en_GB"),
              "17 Dec 07:30");
}

// Start and end each decide on their own whether to show a date. The overnight block began on the
// 15th, but its end, one day later at 23:00, falls on today and appears without one.
TEST(BlockCardLogicTest, TimeRangeText) {
    const Date now = at(16, 14, 5);
    Block timed;
    timed.start = at(16, 13, 0);
    timed.duration = BlockDuration::timed(2, DurationUnit::hours);

    Block overnight;
    overnight.start = at(15, 23, 0);
    overnight.duration = BlockDuration::timed(1, DurationUnit::days);

    Block forever;
    forever.start = at(16, 9, 0);
    forever.duration = BlockDuration::forever();

    Block until;
    until.start = at(15, 22, 0);
    until.duration = BlockDuration::until(at(16, 18, 0));

    struct Case {
        const char* name;
        // Only a reference, so the blocks above must be declared before the table and outlive it.
        const Block& block;
        const char* text;
    };
    const Case cases[] = {
        {"timed today", timed, "13:00 \u2013 15:00 \u00b7 2 hours"},
        {"started yesterday", overnight, "15 Dec 23:00 \u2013 23:00 \u00b7 1 day"},
        {"forever", forever, "Since 09:00 \u00b7 Forever"},
        {"until has no duration part", until, "15 Dec 22:00 \u2013 18:00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BlockCardLogic::timeRangeText(c.block, now, berlin, "en_GB"), c.text) << c.name;
    }
}

}  // namespace
}  // namespace kestrand
