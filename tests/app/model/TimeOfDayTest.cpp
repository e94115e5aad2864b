/*
 * Checks the two small value types for days and clock times, and the text that joins them.
 * Weekdays run from Monday as 1 to Sunday as 7; a time of day is a count of minutes from 0 to
 * 1439, whatever number it was made from. Moments become clock times only through a calendar, so
 * the later tests fix the zone and show that the same moment reads differently elsewhere.
 */
#include "app/model/TimeOfDay.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "app/model/Weekday.h"
#include "platform/Calendar.h"

namespace kestrand {
namespace {

// The order of the cases, the raw numbers and the less-than operator must agree, since sets of
// days are sorted by that operator. Short names are the first three letters of the full ones.
TEST(WeekdayTest, NumbersNamesAndOrder) {
    const auto all = Weekday::allCases();
    ASSERT_EQ(all.size(), 7u);
    const std::vector<std::string> names{"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Weekday day = all[i];
        EXPECT_EQ(day.rawValue(), static_cast<int>(i) + 1);
        EXPECT_EQ(day.name(), names[i]);
        EXPECT_EQ(day.shortName(), names[i].substr(0, 3));
        EXPECT_EQ(Weekday::fromRawValue(day.rawValue()), day);
        if (i > 0) {
            EXPECT_LT(Weekday(all[i - 1]), day);
        }
    }
}

// Zero and 8 sit just outside either end of the range. Such numbers give no value; they do not
// wrap round to a day.
TEST(WeekdayTest, ReadingANumberOutsideTheWeekIsNone) {
    for (const long long number : {0LL, 8LL, -1LL, 100LL, LLONG_MIN}) {
        EXPECT_EQ(Weekday::fromRawValue(number), std::nullopt) << number;
    }
}

// Monday is the special case: 1 - 1 would be 0, which is no day, so it has to become 7.
TEST(WeekdayTest, PreviousDayWrapsFromMondayToSunday) {
    EXPECT_EQ(Weekday(Weekday::monday).previous(), Weekday::sunday);
    EXPECT_EQ(Weekday(Weekday::sunday).previous(), Weekday::saturday);
    EXPECT_EQ(Weekday(Weekday::thursday).previous(), Weekday::wednesday);
}

TEST(WeekdayTest, FixedDaySets) {
    EXPECT_EQ(Weekday::weekdays(), (std::set<Weekday>{Weekday::monday, Weekday::tuesday, Weekday::wednesday,
                                                       Weekday::thursday, Weekday::friday}));
    EXPECT_EQ(Weekday::weekend(), (std::set<Weekday>{Weekday::saturday, Weekday::sunday}));
}

TEST(TimeOfDayTest, NumbersAreReducedWithAFloorModulo) {
    struct Case {
        std::int64_t given;
        int minutes;
        const char* clock;
    };
    // The remainder operator in C++ keeps the sign, so -90 % 1440 is -90; adding 1440 gives 1350,
    // which is 22:30. The smallest 64-bit number leaves -1088, hence 352. Taking the remainder
    // before adding keeps that sum from overflowing.
    const std::vector<Case> cases{
        {0, 0, "00:00"},       {540, 540, "09:00"},   {1439, 1439, "23:59"},   {1440, 0, "00:00"},
        {1500, 60, "01:00"},   {-90, 1350, "22:30"},  {-1, 1439, "23:59"},     {-1440, 0, "00:00"},
        {-1441, 1439, "23:59"}, {INT64_MIN, static_cast<int>(((INT64_MIN % 1440) + 1440) % 1440), nullptr},
    };
    for (const auto& c : cases) {
        const TimeOfDay time(c.given);
        EXPECT_EQ(time.minutes(), c.minutes) << c.given;
        EXPECT_GE(time.minutes(), 0);
        EXPECT_LT(time.minutes(), 1440);
        // The extreme case has no clock text, and comparing a string with a null pointer would be
        // undefined.
        if (c.clock) {
            EXPECT_EQ(time.clockText(), c.clock) << c.given;
        }
    }
}

// Minutes are dropped only when they are zero: 540 is 9 × 60 and gives "09", while 1050 is 17 × 60
// + 30 and keeps them. The hour stays two digits wide.
TEST(TimeOfDayTest, ShortClockTextDropsWholeHoursMinutes) {
    EXPECT_EQ(TimeOfDay(540).shortClockText(), "09");
    EXPECT_EQ(TimeOfDay(1050).shortClockText(), "17:30");
    EXPECT_EQ(TimeOfDay(0).shortClockText(), "00");
}

TEST(TimeOfDayTest, ComparesByMinutes) {
    EXPECT_EQ(TimeOfDay(60), TimeOfDay(1500));
    EXPECT_LT(TimeOfDay(59), TimeOfDay(60));
    // 1500 - 1440 is 60, so both are the same value, and equal values must have equal hashes.
    EXPECT_EQ(std::hash<TimeOfDay>{}(TimeOfDay(60)), std::hash<TimeOfDay>{}(TimeOfDay(1500)));
}

TEST(TimeOfDayTest, ClockTimeOfAMomentInItsCalendar) {
    const Calendar berlin = Calendar::inZone("Europe/Berlin");
    // Seconds are cut, not rounded; rounding 23:59:59 up would land on the next day's 00:00.
    EXPECT_EQ(TimeOfDay(*berlin.date(2024, 3, 11, 23, 59, 59), berlin).minutes(), 1439);
    EXPECT_EQ(TimeOfDay(*berlin.date(2024, 3, 11, 0, 0, 0), berlin).minutes(), 0);
    // The same moment reads differently in another zone.
    const Date moment = *berlin.date(2024, 7, 1, 9, 15);
    EXPECT_EQ(TimeOfDay(moment, berlin).minutes(), 9 * 60 + 15);
    // Berlin is two hours ahead of UTC in July, so 09:15 there is 07:15 here.
    EXPECT_EQ(TimeOfDay(moment, Calendar::utc()).minutes(), 7 * 60 + 15);
}

// What counts is the calendar day, not the distance: Tuesday 00:00 is only 16 hours after Monday
// 08:00 yet gets its day name. Nor is it enough to compare weekdays, because the Monday a week
// later is still labelled "Mon". Both moments are placed in the given calendar, which is why the
// last check turns to "Tue".
TEST(TimeOfDayTest, TimeTextNamesTheWeekdayOnlyOnAnotherDay) {
    const Calendar berlin = Calendar::inZone("Europe/Berlin");
    const Date mondayMorning = *berlin.date(2024, 3, 11, 8, 0);
    struct Case {
        Date date;
        const char* text;
    };
    const std::vector<Case> cases{
        {*berlin.date(2024, 3, 11, 17, 0), "17:00"},
        {*berlin.date(2024, 3, 11, 0, 0), "00:00"},
        {*berlin.date(2024, 3, 11, 23, 59, 59), "23:59"},
        {*berlin.date(2024, 3, 12, 17, 0), "Tue 17:00"},
        {*berlin.date(2024, 3, 12, 0, 0), "Tue 00:00"},
        {*berlin.date(2024, 3, 10, 22, 0), "Sun 22:00"},
        {*berlin.date(2024, 3, 18, 17, 0), "Mon 17:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(timeText(c.date, mondayMorning, berlin), c.text) << c.text;
    // Monday 23:30 in Berlin is already Tuesday in Tokyo.
    EXPECT_EQ(timeText(*berlin.date(2024, 3, 11, 23, 30), mondayMorning, Calendar::inZone("Asia/Tokyo")),
              "Tue 07:30");
}

}  // namespace
}  // namespace kestrand
