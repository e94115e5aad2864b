/*
 * Checks what a block derives from its start and duration: its end, its progress, a suggested name
 * and the PlannedBlock that stands for it in the plan. Conversion runs both ways: plannedBlock()
 * writes the end next to the chosen amount and unit, and fromPlannedBlock() uses all three to
 * decide which kind of duration the block had. The helpers below build blocks with random ids and
 * dates in one fixed Berlin calendar, so no result depends on the time zone of the machine.
 */
#include "app/model/Block.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "platform/Calendar.h"

namespace kestrand {
namespace {

// Built on first use and then shared by all callers, so the zone is loaded once.
const Calendar& berlin() {
    static const Calendar calendar = Calendar::inZone("Europe/Berlin");
    return calendar;
}

// The calendar returns an optional that is dereferenced unchecked, so callers must pass a date and
// time that exist.
Date berlinDate(int year, int month, int day, int hour, int minute = 0, int second = 0) {
    return *berlin().date(year, month, day, hour, minute, second);
}

// The ids are new on each call, so two blocks built from the same arguments are not equal; copy a
// block to compare it. The lock is left at its default, which a test below expects not to be hard.
Block blockWith(Date start, BlockDuration duration) {
    Block block;
    block.id = Uuid::random();
    block.name = "Focus";
    block.listIDs = {Uuid::random()};
    block.start = start;
    block.duration = duration;
    return block;
}

TEST(BlockTest, EndDateOfEachDuration) {
    const Date start{1000};
    EXPECT_EQ(blockWith(start, BlockDuration::timed(90, DurationUnit::minutes)).endDate(), Date{1000 + 5400});
    // A negative amount is not clamped: the end falls 3600 s before the start.
    EXPECT_EQ(blockWith(start, BlockDuration::timed(-1, DurationUnit::hours)).endDate(), Date{1000 - 3600});
    // An until date is taken as it stands, even when it lies before the start.
    EXPECT_EQ(blockWith(start, BlockDuration::until(Date{50})).endDate(), Date{50});
    EXPECT_EQ(blockWith(start, BlockDuration::forever()).endDate(), std::nullopt);
}

TEST(BlockTest, ADayIs86400SecondsAcrossADaylightSavingChange) {
    // Berlin moves its clocks forward in the night to 2024-03-31.
    const Date start = berlinDate(2024, 3, 30, 12, 0);
    const auto end = blockWith(start, BlockDuration::timed(1, DurationUnit::days)).endDate();
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->since(start), 86400.0);
    // The day is 24 hours of elapsed time, not the same clock time on the next day. The clocks
    // skip one hour that night, so a block started at 12:00 ends at 13:00.
    EXPECT_EQ(berlin().hourMinute(*end), (HourMinute{13, 0}));
}

TEST(BlockTest, ProgressIsTheClampedElapsedShare) {
    const Date start{10000};
    const auto hour = BlockDuration::timed(1, DurationUnit::hours);
    struct Case {
        const char* what;
        BlockDuration duration;
        Date at;
        double expected;
    };
    // With the start at 10000, one hour ends at 13600, and 10900 gives 900 / 3600 = 0.25. Where
    // the end is not after the start, the result must be 0 without dividing: the end at 5000 seen
    // from 7000 would otherwise give -3000 / -5000 = 0.6, and an end equal to the start would
    // divide by zero. NaN needs care too, as it compares false with everything and can slip
    // through a clamp.
    const std::vector<Case> cases{
        {"forever", BlockDuration::forever(), Date{20000}, 0.0},
        {"before the start", hour, Date{9000}, 0.0},
        {"at the start", hour, start, 0.0},
        {"a quarter", hour, Date{10900}, 0.25},
        {"at the end", hour, Date{13600}, 1.0},
        {"after the end", hour, Date{99999}, 1.0},
        {"end equals start", BlockDuration::until(start), Date{10500}, 0.0},
        {"zero amount", BlockDuration::timed(0, DurationUnit::minutes), Date{10500}, 0.0},
        {"until before its start", BlockDuration::until(Date{5000}), Date{7000}, 0.0},
        {"negative amount", BlockDuration::timed(-1, DurationUnit::days), Date{0}, 0.0},
        {"at a date that is no number", hour, Date{std::nan("")}, 0.0},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(blockWith(start, c.duration).progress(c.at), c.expected) << c.what;
}

TEST(BlockTest, SuggestedNames) {
    // 2024-03-08 is a Friday, 03-09 a Saturday, 03-10 a Sunday, 03-11 a Monday.
    struct Case {
        BlockDuration duration;
        Date start;
        const char* locale;
        const char* name;
    };
    // One minute short of 4 hours, where the names change: from 4 hours on they follow the day of
    // the week, below that the hour of the day.
    const auto minutes239 = BlockDuration::timed(239, DurationUnit::minutes);
    const auto hours4 = BlockDuration::timed(4, DurationUnit::hours);
    const Date monday = berlinDate(2024, 3, 11, 9, 0);
    // The length is looked at first, with steps at 30 days, 7 days, 2 days, 1 day and 4 hours.
    // Each step has a case on it and one just below: 720 hours is "Always on", 719 is "Clean
    // stretch". An until date is judged by its distance from the start, and Date{1e9} lies in
    // 2032, years after it. The hour names change at 5, 12, 17 and 22 o'clock. A negative length
    // is below all steps and gets an hour name, and the region is read after either "-" or "_".
    const std::vector<Case> cases{
        {BlockDuration::forever(), monday, "en_US", "Always on"},
        {BlockDuration::until(Date{1e9}), monday, "en_US", "Always on"},
        {BlockDuration::timed(720, DurationUnit::hours), monday, "en_US", "Always on"},
        {BlockDuration::timed(30, DurationUnit::days), monday, "en_US", "Always on"},
        {BlockDuration::timed(719, DurationUnit::hours), monday, "en_US", "Clean stretch"},
        {BlockDuration::timed(7, DurationUnit::days), monday, "en_US", "Clean stretch"},
        {BlockDuration::timed(167, DurationUnit::hours), monday, "en_US", "Days of quiet"},
        {BlockDuration::timed(2, DurationUnit::days), monday, "en_US", "Days of quiet"},
        {BlockDuration::timed(47, DurationUnit::hours), monday, "en_US", "A full day"},
        {BlockDuration::timed(1, DurationUnit::days), monday, "en_US", "A full day"},
        {BlockDuration::timed(1439, DurationUnit::minutes), monday, "en_US", "Workday focus"},
        // Saturday and Sunday are the weekend in the United States...
        {hours4, berlinDate(2024, 3, 9, 10, 0), "en_US", "Weekend room"},
        {hours4, berlinDate(2024, 3, 10, 10, 0), "en_US", "Weekend room"},
        {hours4, berlinDate(2024, 3, 8, 10, 0), "en_US", "Workday focus"},
        // ...Friday and Saturday in Israel and Saudi Arabia...
        {hours4, berlinDate(2024, 3, 8, 10, 0), "he_IL", "Weekend room"},
        {hours4, berlinDate(2024, 3, 9, 10, 0), "he_IL", "Weekend room"},
        {hours4, berlinDate(2024, 3, 10, 10, 0), "he_IL", "Workday focus"},
        {hours4, berlinDate(2024, 3, 8, 10, 0), "ar-SA", "Weekend room"},
        {hours4, berlinDate(2024, 3, 10, 10, 0), "ar_SA", "Workday focus"},
        // ...and Sunday alone in India.
        {hours4, berlinDate(2024, 3, 9, 10, 0), "en_IN", "Workday focus"},
        {hours4, berlinDate(2024, 3, 10, 10, 0), "en_IN", "Weekend room"},
        // The weekday is the local one: Saturday 00:30 in Berlin is still
        // Friday in UTC.
        {hours4, berlinDate(2024, 3, 9, 0, 30), "en_US", "Weekend room"},
        {minutes239, berlinDate(2024, 3, 11, 5, 0), "en_US", "Morning focus"},
        {minutes239, berlinDate(2024, 3, 11, 4, 59), "en_US", "Night guard"},
        {minutes239, berlinDate(2024, 3, 11, 11, 59), "en_US", "Morning focus"},
        {minutes239, berlinDate(2024, 3, 11, 12, 0), "en_US", "Afternoon focus"},
        {minutes239, berlinDate(2024, 3, 11, 16, 59), "en_US", "Afternoon focus"},
        {minutes239, berlinDate(2024, 3, 11, 17, 0), "en_US", "Evening quiet"},
        {minutes239, berlinDate(2024, 3, 11, 21, 59), "en_US", "Evening quiet"},
        {minutes239, berlinDate(2024, 3, 11, 22, 0), "en_US", "Night guard"},
        {minutes239, berlinDate(2024, 3, 11, 0, 0), "en_US", "Night guard"},
        {BlockDuration::timed(-5, DurationUnit::days), berlinDate(2024, 3, 11, 13, 0), "en_US", "Afternoon focus"},
    };
    for (const auto& c : cases) {
        // The start is passed along with the calendar because the weekday and the hour are taken
        // from its local time.
        EXPECT_EQ(Block::suggestedName(c.duration, c.start, berlin(), c.locale), c.name)
            << c.duration.durationText(c.start, berlin()) << " at " << berlin().components(c.start).weekday << " "
            << berlin().hourMinute(c.start).hour << " in " << c.locale;
    }
}

TEST(BlockTest, PlannedBlockCarriesTheDurationAsChosen) {
    const Date start{5000};
    struct Case {
        BlockDuration duration;
        std::optional<Date> end;
        std::optional<std::int64_t> amount;
        std::optional<std::string> unit;
    };
    // The amount and unit stay as chosen: 90 minutes is not turned into hours. Forever and until
    // both leave them empty, so the end alone tells those two apart.
    const std::vector<Case> cases{
        {BlockDuration::timed(2, DurationUnit::hours), Date{5000 + 7200}, 2, "hours"},
        {BlockDuration::timed(90, DurationUnit::minutes), Date{5000 + 5400}, 90, "minutes"},
        {BlockDuration::forever(), std::nullopt, std::nullopt, std::nullopt},
        {BlockDuration::until(Date{9000}), Date{9000}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        Block block = blockWith(start, c.duration);
        // Hard is not the default, so a lock lost in the conversion would show.
        block.lock = LockMode::hard;
        const PlannedBlock planned = block.plannedBlock({}, {});
        EXPECT_EQ(planned.id, block.id);
        EXPECT_EQ(planned.name, block.name);
        EXPECT_TRUE(planned.hard);
        EXPECT_EQ(planned.start, start);
        EXPECT_EQ(planned.listIDs, block.listIDs);
        // plannedBlock() is given only hosts and apps, so the list names and the held schedule
        // stay empty in its result.
        EXPECT_TRUE(planned.listNames.empty());
        EXPECT_EQ(planned.heldScheduleID, std::nullopt);
        EXPECT_EQ(planned.end, c.end);
        EXPECT_EQ(planned.durationAmount, c.amount);
        EXPECT_EQ(planned.durationUnit, c.unit);
    }
}

TEST(BlockTest, PlannedBlockHostsAndAppsAreSortedWithoutRepeats) {
    // Sorting and removing repeats makes the plan independent of the order in which hosts were
    // collected, and of a host that comes from two lists.
    const auto planned = blockWith(Date{0}, BlockDuration::forever())
                             .plannedBlock({"x.com", "a.org", "x.com", "b.net"}, {"org.z", "org.a", "org.z"});
    EXPECT_EQ(planned.hosts, (std::vector<std::string>{"a.org", "b.net", "x.com"}));
    EXPECT_EQ(planned.apps, (std::vector<std::string>{"org.a", "org.z"}));
    EXPECT_FALSE(planned.hard);
}

TEST(BlockTest, FromPlannedBlockRecognisesTimedDurationsWithinASecond) {
    const Date start = berlinDate(2024, 3, 11, 10, 0);
    const Date end = start.adding(5400);
    struct Case {
        const char* what;
        std::optional<Date> end;
        std::optional<std::int64_t> amount;
        std::optional<std::string> unit;
        BlockDuration expected;
    };
    // The duration counts as timed only if start + amount × unit lies less than one second from
    // the stored end. Here that is 90 × 60 = 5400 s after the start: 0.9 s off still passes, while
    // a full second does not. If the check fails or the amount or unit cannot be used, the stored
    // end wins and becomes an until date. With no end the block is forever, whatever the amount
    // says.
    const std::vector<Case> cases{
        {"exact", end, 90, "minutes", BlockDuration::timed(90, DurationUnit::minutes)},
        {"0.9 s late", end.adding(0.9), 90, "minutes", BlockDuration::timed(90, DurationUnit::minutes)},
        {"0.9 s early", end.adding(-0.9), 90, "minutes", BlockDuration::timed(90, DurationUnit::minutes)},
        {"1 s late", end.adding(1), 90, "minutes", BlockDuration::until(end.adding(1))},
        {"unknown unit", end, 90, "Minutes", BlockDuration::until(end)},
        {"no unit", end, 90, std::nullopt, BlockDuration::until(end)},
        {"no amount", end, std::nullopt, "minutes", BlockDuration::until(end)},
        {"no end", std::nullopt, 90, "minutes", BlockDuration::forever()},
        {"moved end", start.adding(7200), 90, "minutes", BlockDuration::until(start.adding(7200))},
    };
    for (const auto& c : cases) {
        PlannedBlock planned;
        planned.id = Uuid::random();
        planned.name = "Held";
        planned.hard = true;
        planned.start = start;
        planned.end = c.end;
        planned.durationAmount = c.amount;
        planned.durationUnit = c.unit;
        // Two ids, so that their order is checked as well as their presence.
        planned.listIDs = {Uuid::random(), Uuid::random()};
        const Block block = Block::fromPlannedBlock(planned);
        EXPECT_EQ(block.duration, c.expected) << c.what;
        EXPECT_EQ(block.id, planned.id);
        EXPECT_EQ(block.name, "Held");
        EXPECT_EQ(block.lock, LockMode::hard);
        EXPECT_EQ(block.start, start);
        EXPECT_EQ(block.listIDs, planned.listIDs);
    }
}

TEST(BlockTest, RoundTripThroughThePlan) {
    for (const auto& duration : {BlockDuration::timed(3, DurationUnit::days), BlockDuration::forever(),
                                 BlockDuration::until(Date{777})}) {
        const Block block = blockWith(Date{100}, duration);
        // The host goes into the plan but leaves no trace in the block read back. The 3 days
        // survive as a timed duration because the stored end agrees with the amount and unit.
        EXPECT_EQ(Block::fromPlannedBlock(block.plannedBlock({"a.com"}, {})), block);
    }
}

TEST(BlockTest, EqualityAndHashCoverEveryField) {
    const Block base = blockWith(Date{10}, BlockDuration::timed(1, DurationUnit::hours));
    // One copy for each field changed below, so each comparison differs in exactly one place. A
    // new field that takes part in equality needs a further copy here.
    std::vector<Block> changed(6, base);
    changed[0].id = Uuid::random();
    changed[1].name = "Other";
    changed[2].listIDs.push_back(Uuid::random());
    changed[3].lock = LockMode::hard;
    changed[4].start = Date{11};
    // The length is still 3600 s, so this shows that equality looks at the chosen unit and not
    // just at the resulting end.
    changed[5].duration = BlockDuration::timed(60, DurationUnit::minutes);
    for (const auto& other : changed) EXPECT_NE(other, base);
    const Block copy = base;
    EXPECT_EQ(copy, base);
    EXPECT_EQ(std::hash<Block>{}(copy), std::hash<Block>{}(base));
}

}  // namespace
}  // namespace kestrand
