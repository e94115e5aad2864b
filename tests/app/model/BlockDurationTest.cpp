/*
 * Checks how lock modes, duration units and block durations are read from text, written back,
 * worded for display and compared. Most tests run a table of cases through one method and put the
 * input in the failure message. A block duration is timed, until a date or forever, and its text,
 * its seconds and its equality all depend on which of these it is. Texts that name a clock time
 * also need a time zone, so one test passes a fixed calendar, while another replaces the
 * process-wide zone source and has to reset it.
 */
#include "app/model/BlockDuration.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/model/DurationUnit.h"
#include "app/model/LockMode.h"
#include "platform/Calendar.h"

namespace kestrand {
namespace {

TEST(LockModeTest, ReadsExactlyItsTwoWords) {
    struct Case {
        std::string text;
        std::optional<LockMode> expected;
    };
    // Matching is exact: a capital letter or a trailing blank gives nullopt, never a nearest match
    // or a default.
    const std::vector<Case> cases{
        {"soft", LockMode::soft}, {"hard", LockMode::hard}, {"Hard", std::nullopt},
        {"SOFT", std::nullopt},   {"", std::nullopt},        {"hard ", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(LockMode::fromRawValue(c.text), c.expected) << c.text;
}

TEST(LockModeTest, RawValuesAndHardFlagRoundTrip) {
    ASSERT_EQ(LockMode::allCases().size(), 2u);
    EXPECT_EQ(LockMode::allCases()[0], LockMode::soft);
    for (const auto mode : LockMode::allCases()) {
        // Wrapping each element in LockMode(...) gives an object to call methods on, whether
        // allCases() holds LockMode objects or bare constants.
        EXPECT_EQ(LockMode::fromRawValue(LockMode(mode).rawValue()), LockMode(mode));
        EXPECT_EQ(LockMode::fromHard(LockMode(mode).isHard()), LockMode(mode));
    }
    // The round trip above would also pass if isHard() and fromHard() were both inverted; these
    // two checks pin down which mode is the hard one.
    EXPECT_TRUE(LockMode(LockMode::hard).isHard());
    EXPECT_FALSE(LockMode(LockMode::soft).isHard());
}

TEST(DurationUnitTest, SecondsAndWordsPerUnit) {
    struct Case {
        DurationUnit unit;
        double seconds;
        std::string raw;
    };
    const std::vector<Case> cases{
        {DurationUnit::minutes, 60, "minutes"},
        {DurationUnit::hours, 3600, "hours"},
        {DurationUnit::days, 86400, "days"},
    };
    // The loop indexes allCases() by the table's positions, so the sizes must match before it
    // runs. It also fixes the order as minutes, hours, days.
    ASSERT_EQ(DurationUnit::allCases().size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(DurationUnit(DurationUnit::allCases()[i]), c.unit);
        EXPECT_EQ(c.unit.secondsPerUnit(), c.seconds);
        EXPECT_EQ(c.unit.rawValue(), c.raw);
        EXPECT_EQ(DurationUnit::fromRawValue(c.raw), c.unit);
    }
}

TEST(DurationUnitTest, ReadingAcceptsOnlyTheExactWords) {
    // "day" is what label(1) shows, yet it cannot be read back: the stored word is "days" for
    // every amount.
    for (const char* text : {"Minutes", "HOURS", "day", "Days", "", "weeks", " days"}) {
        EXPECT_EQ(DurationUnit::fromRawValue(text), std::nullopt) << text;
    }
}

TEST(DurationUnitTest, LabelIsSingularOnlyForOne) {
    struct Case {
        DurationUnit unit;
        std::int64_t amount;
        std::string label;
    };
    const std::vector<Case> cases{
        {DurationUnit::minutes, 1, "minute"}, {DurationUnit::minutes, 45, "minutes"},
        {DurationUnit::hours, 1, "hour"},     {DurationUnit::hours, 0, "hours"},
        {DurationUnit::days, 1, "day"},       {DurationUnit::days, -1, "days"},
        {DurationUnit::days, 1000000, "days"},
    };
    // Just the amount 1 takes the singular; 0 and -1 take the plural.
    for (const auto& c : cases) EXPECT_EQ(c.unit.label(c.amount), c.label) << c.amount;
}

TEST(BlockDurationTest, DurationTexts) {
    const Calendar berlin = Calendar::inZone("Europe/Berlin");
    // 2024-03-04 is a Monday.
    const Date now = *berlin.date(2024, 3, 4, 10, 0);
    struct Case {
        BlockDuration duration;
        std::string text;
    };
    // The weekday depends on the calendar day, not on the distance. Tuesday 07:00 is only 21 hours
    // after Monday 10:00 and still gets "Tue", while 17:00 on the same Monday gets the time alone.
    // Large amounts are written without digit grouping, and negative ones keep their sign.
    const std::vector<Case> cases{
        {BlockDuration::timed(1, DurationUnit::minutes), "1 minute"},
        {BlockDuration::timed(45, DurationUnit::minutes), "45 minutes"},
        {BlockDuration::timed(1, DurationUnit::hours), "1 hour"},
        {BlockDuration::timed(0, DurationUnit::hours), "0 hours"},
        {BlockDuration::timed(1, DurationUnit::days), "1 day"},
        {BlockDuration::timed(-1, DurationUnit::days), "-1 days"},
        {BlockDuration::timed(1234567, DurationUnit::minutes), "1234567 minutes"},
        {BlockDuration::forever(), "Forever"},
        {BlockDuration::until(*berlin.date(2024, 3, 4, 17, 0)), "Until 17:00"},
        {BlockDuration::until(*berlin.date(2024, 3, 5, 7, 0)), "Until Tue 07:00"},
        {BlockDuration::until(*berlin.date(2024, 3, 3, 23, 30)), "Until Sun 23:30"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.duration.durationText(now, berlin), c.text) << c.text;
}

TEST(BlockDurationTest, UntilTextWithoutArgumentsUsesTheCurrentZone) {
    // The zone source is shared by the whole process. As the date is long past, it cannot fall on
    // the current day, so the weekday always appears in the text.
    Calendar::setZoneSource([] { return std::string("Asia/Tokyo"); });
    // 2001-01-01 12:00 UTC is 21:00 on a Monday in Tokyo, and long past.
    const auto text = BlockDuration::until(Date{12 * 3600}).durationText();
    // An empty function removes the Tokyo source right after use, so that later tests do not run
    // in that zone.
    Calendar::setZoneSource({});
    EXPECT_EQ(text, "Until Mon 21:00");
}

TEST(BlockDurationTest, EqualityAndHashFollowCaseAndPayload) {
    // One hour and 60 minutes last equally long but count as different, because the amount and
    // unit are compared as chosen.
    const std::vector<BlockDuration> distinct{
        BlockDuration::timed(1, DurationUnit::hours), BlockDuration::timed(60, DurationUnit::minutes),
        BlockDuration::timed(2, DurationUnit::hours), BlockDuration::forever(),
        BlockDuration::until(Date{100}),              BlockDuration::until(Date{101}),
    };
    for (std::size_t i = 0; i < distinct.size(); ++i) {
        for (std::size_t j = 0; j < distinct.size(); ++j) EXPECT_EQ(distinct[i] == distinct[j], i == j) << i << j;
    }
    const std::hash<BlockDuration> hash;
    // Only equal values are required to have equal hashes; different values may collide, so that
    // is not tested.
    EXPECT_EQ(hash(BlockDuration::timed(3, DurationUnit::days)), hash(BlockDuration::timed(3, DurationUnit::days)));
    EXPECT_EQ(hash(BlockDuration::until(Date{5})), hash(BlockDuration::until(Date{5})));
    EXPECT_EQ(BlockDuration(), BlockDuration::forever());
}

TEST(BlockDurationTest, TimedSecondsOnlyForTimed) {
    EXPECT_EQ(BlockDuration::timed(3, DurationUnit::hours).timedSeconds(), 10800.0);
    EXPECT_EQ(BlockDuration::timed(-2, DurationUnit::minutes).timedSeconds(), -120.0);
    EXPECT_EQ(BlockDuration::forever().timedSeconds(), std::nullopt);
    // An end date alone gives no length, as the start is held by the block and not by the
    // duration.
    EXPECT_EQ(BlockDuration::until(Date{1}).timedSeconds(), std::nullopt);
}

}  // namespace
}  // namespace kestrand
