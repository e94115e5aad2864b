/*
 * Checks how a start moment and a count of confirmed days become a day number and a phase, and how
 * the pair is written to and read from JSON. The time tests describe their situations as table
 * rows and hand them to one shared checker, which asks for the day and the phase under a given
 * calendar. Those moments are mostly written as New York wall-clock time, so the expected day can
 * be read off a calendar. One test swaps the shared zone source instead, and that has to be undone
 * before other code asks for the current calendar.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "plan/HardLockRelease.h"
#include "platform/Calendar.h"
#include "platform/JsonRead.h"

using kestrand::Calendar;
using kestrand::Date;
using kestrand::DateForm;
using kestrand::DecodeError;
using kestrand::HardLockRelease;
using Phase = HardLockRelease::Phase;

namespace {

// Restores the system zone source after a test fixed it.
struct ZoneSourceGuard {
    // The lambda holds its own copy of the zone name, so the source stays usable after the
    // constructor's argument is gone.
    explicit ZoneSourceGuard(std::string zone) {
        Calendar::setZoneSource([zone] { return zone; });
    }
    // An empty source is installed here, not the one that was set before. Guards therefore do not
    // nest: when an inner guard ends, the zone of an outer one is gone as well.
    ~ZoneSourceGuard() { Calendar::setZoneSource({}); }
};

// Built on the first call and shared by reference afterwards, so the many moments in the tables do
// not look the zone up again.
const Calendar& newYork() {
    static const Calendar calendar = Calendar::inZone("America/New_York");
    return calendar;
}

// A moment given by New York wall-clock time.
Date ny(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) { return *newYork().date(y, mo, d, h, mi, s); }

// Makes a failed row readable by printing the kind with the one value that belongs to it: the day
// or the end of the wait. There is no default case, so a compiler can warn when a new kind is not
// handled; the final return covers values outside the enumeration.
std::string describe(const Phase& p) {
    switch (p.kind) {
    case Phase::Kind::needsConfirmation: return "needsConfirmation(" + std::to_string(p.day) + ")";
    case Phase::Kind::confirmed: return "confirmed(" + std::to_string(p.day) + ")";
    case Phase::Kind::waiting: return "waiting(" + kestrand::iso8601(p.until) + ")";
    case Phase::Kind::missed: return "missed";
    case Phase::Kind::ready: return "ready";
    }
    return "?";
}

// One moment and the two answers expected for it. The rows of a table are checked by the same two
// statements, so the text in why is what tells a failing row from the others.
struct PhaseCase {
    const char* why;
    HardLockRelease release;
    Date at;
    std::int64_t day;
    Phase expected;
};

// Checks the day on its own before the phase, so a failure shows whether the day count or the
// decision built on it is off. EXPECT is used rather than ASSERT so that the remaining rows still
// run.
void expectPhases(const std::vector<PhaseCase>& cases, const Calendar& calendar) {
    for (const auto& c : cases) {
        EXPECT_EQ(c.release.releaseDay(c.at, calendar), c.day) << c.why;
        const Phase phase = c.release.phase(c.at, calendar);
        EXPECT_EQ(phase, c.expected) << c.why << ": got " << describe(phase) << ", want " << describe(c.expected);
    }
}

}  // namespace

// The day number is the count of midnights passed since the start, plus one. Monday 20:00 to
// Tuesday 00:00 is four hours and already day 2, while a moment on the day before the start gives
// 0 and one a week before gives -6.
TEST(HardLockRelease, ReleaseDaysAreCalendarDays) {
    // Monday 4 March 2024, 20:00 in New York.
    const HardLockRelease monday{ny(2024, 3, 4, 20), 1};
    const HardLockRelease lateStart{ny(2024, 3, 4, 23, 50), 1};
    // With n confirmed days, n below seven, a day up to n reads as confirmed, day n + 1 asks for
    // confirmation and a later day is missed. For n = 3 that makes day 3 confirmed, day 4 open and
    // day 5 missed. The value inside confirmed is n, not the current day, which is why a moment
    // before the start still gives confirmed(3).
    expectPhases(
        {
            {"start moment", monday, ny(2024, 3, 4, 20), 1, Phase::confirmed(1)},
            {"end of the start day", monday, ny(2024, 3, 4, 23, 59, 59), 1, Phase::confirmed(1)},
            {"Tuesday midnight", monday, ny(2024, 3, 5), 2, Phase::needsConfirmation(2)},
            {"end of Tuesday", monday, ny(2024, 3, 5, 23, 59, 59), 2, Phase::needsConfirmation(2)},
            {"Wednesday without Tuesday's confirmation", monday, ny(2024, 3, 6), 3, Phase::missed()},
            {"started at 23:50, ten minutes later", lateStart, ny(2024, 3, 5, 0, 0), 2, Phase::needsConfirmation(2)},
            {"the day before the start", monday, ny(2024, 3, 3, 12), 0, Phase::confirmed(1)},
            {"a week before the start", HardLockRelease{ny(2024, 3, 4, 20), 3}, ny(2024, 2, 26), -6,
             Phase::confirmed(3)},
            {"day 4 with three confirmed", HardLockRelease{ny(2024, 3, 4, 20), 3}, ny(2024, 3, 7, 8), 4,
             Phase::needsConfirmation(4)},
            {"day 3 with three confirmed", HardLockRelease{ny(2024, 3, 4, 20), 3}, ny(2024, 3, 6, 8), 3,
             Phase::confirmed(3)},
            {"day 5 with three confirmed", HardLockRelease{ny(2024, 3, 4, 20), 3}, ny(2024, 3, 8, 8), 5,
             Phase::missed()},
            {"day 7 with six confirmed", HardLockRelease{ny(2024, 3, 4, 20), 6}, ny(2024, 3, 10, 23), 7,
             Phase::needsConfirmation(7)},
            {"nothing confirmed yet", HardLockRelease{ny(2024, 3, 4, 20), 0}, ny(2024, 3, 4, 21), 1,
             Phase::needsConfirmation(1)},
        },
        newYork());
}

// Counting in blocks of 24 hours would go wrong on both dates. From noon on 9 March to midnight on
// 11 March only 35 hours pass, yet that midnight must begin day 3.
TEST(HardLockRelease, ReleaseDaysFollowWallClockAcrossDaylightSaving) {
    // 10 March 2024 has 23 hours in New York, 3 November 2024 has 25.
    const HardLockRelease spring{ny(2024, 3, 9, 12), 2};
    const HardLockRelease autumn{ny(2024, 11, 2, 12), 2};
    // In the 25-hour day, 24 hours after midnight is 23:00 on the same date, so that row has to
    // stay on day 2.
    expectPhases(
        {
            {"short day, just after the jump", spring, ny(2024, 3, 10, 3), 2, Phase::confirmed(2)},
            {"short day, last second", spring, ny(2024, 3, 10, 23, 59, 59), 2, Phase::confirmed(2)},
            {"after the short day", spring, ny(2024, 3, 11), 3, Phase::needsConfirmation(3)},
            {"long day, last second", autumn, ny(2024, 11, 3, 23, 59, 59), 2, Phase::confirmed(2)},
            {"long day, 24 hours after its start", autumn, ny(2024, 11, 3).adding(24 * 3600), 2,
             Phase::confirmed(2)},
            {"after the long day", autumn, ny(2024, 11, 4), 3, Phase::needsConfirmation(3)},
        },
        newYork());
}

// Once seven days are confirmed, the day number no longer decides the phase. The release waits
// until the start's wall-clock time seven calendar days later and is ready from that very moment
// on.
TEST(HardLockRelease, WaitsSevenCalendarDaysFromTheStart) {
    const Date springStart = ny(2024, 3, 5, 9);   // the 7 days span the spring change
    const Date autumnStart = ny(2024, 10, 30, 9);  // ... and the autumn change
    const Date springEnd = ny(2024, 3, 12, 9);
    const Date autumnEnd = ny(2024, 11, 6, 9);
    // Pins the two spans before the table relies on them: 7 * 24 = 168 hours, less one in spring
    // and plus one in autumn. If the calendar gave other moments, the rows below would test
    // nothing about the clock change, so the test stops here.
    ASSERT_EQ(springEnd.since(springStart), 167 * 3600.0);
    ASSERT_EQ(autumnEnd.since(autumnStart), 169 * 3600.0);
    // The end is exclusive for waiting: one second earlier still waits, the end itself is ready.
    // In autumn, 168 hours after the start is 08:00 on 6 November, an hour short of the end. A
    // count above seven behaves like seven, and a moment before the start waits for the same end.
    expectPhases(
        {
            {"seventh day, confirmed", HardLockRelease{springStart, 7}, ny(2024, 3, 11, 10), 7,
             Phase::waiting(springEnd)},
            {"one second before the end", HardLockRelease{springStart, 7}, springEnd.adding(-1), 8,
             Phase::waiting(springEnd)},
            {"at the end", HardLockRelease{springStart, 7}, springEnd, 8, Phase::ready()},
            {"168 hours, still waiting", HardLockRelease{autumnStart, 7}, autumnStart.adding(168 * 3600), 8,
             Phase::waiting(autumnEnd)},
            {"169 hours", HardLockRelease{autumnStart, 7}, autumnEnd, 8, Phase::ready()},
            {"more than seven confirmed", HardLockRelease{springStart, 9}, springEnd.adding(-1), 8,
             Phase::waiting(springEnd)},
            {"more than seven confirmed, later", HardLockRelease{springStart, 9}, ny(2024, 4, 1), 28,
             Phase::ready()},
            {"before the start", HardLockRelease{springStart, 7}, ny(2024, 3, 1), -3, Phase::waiting(springEnd)},
        },
        newYork());
}

TEST(HardLockRelease, CurrentCalendarDecidesTheDay) {
    // 04:30 UTC is 23:30 of the previous day in New York and 13:30 in Tokyo.
    const HardLockRelease release{Date::fromUnix(1709613000), 1};  // 2024-03-05T04:30:00Z
    // This is 05:30 UTC. In New York it is 00:30 on 5 March, the date after the start, so day 2;
    // in Tokyo it is 14:30 on the same date as the start, so still day 1.
    const Date hourLater = release.startedAt.adding(3600);
    {
        // The guard has its own block so that the zone is reset before the next one is set. The
        // calendar is fetched inside the block, while this zone is in force.
        ZoneSourceGuard zone("America/New_York");
        EXPECT_EQ(release.phase(hourLater, Calendar::current()), Phase::needsConfirmation(2));
    }
    {
        ZoneSourceGuard zone("Asia/Tokyo");
        EXPECT_EQ(release.phase(hourLater, Calendar::current()), Phase::confirmed(1));
    }
}

// The words are checked in both directions, so a word that is read as an action is also the one
// written for it.
TEST(HardLockRelease, ActionWordsAreExact) {
    using Action = HardLockRelease::Action;
    const std::vector<std::pair<std::string, Action>> words = {
        {"start", Action::start},
        {"confirm", Action::confirm},
        {"cancel", Action::cancel},
        {"finish", Action::finish},
        {"debugNextDay", Action::debugNextDay},
        {"debugSkipToEnd", Action::debugSkipToEnd},
        {"debugClearAll", Action::debugClearAll},
    };
    for (const auto& [word, action] : words) {
        EXPECT_EQ(HardLockRelease::actionFromRaw(word), action) << word;
        EXPECT_EQ(HardLockRelease::rawValue(action), word);
    }
    // Case, surrounding blanks and separators all count. The last entry passes its length because
    // the string would otherwise end at the NUL and become the valid word "start".
    const std::vector<std::string> notWords = {
        "", "Start", "START", "start ", " confirm", "debugnextday", "debug_next_day", std::string("start\0", 6)};
    for (const auto& notAWord : notWords) {
        EXPECT_EQ(HardLockRelease::actionFromRaw(notAWord), std::nullopt) << notAWord;
    }
}

// The expected text is compared whole, which fixes the key order and the way the number is printed
// as well as the values.
TEST(HardLockRelease, JsonKeepsKeyOrderAndRoundTripsInBothDateForms) {
    const HardLockRelease release{Date{731746800.0}, 3};  // 2024-03-10T07:00:00Z
    EXPECT_EQ(release.toJson(DateForm::number).dump(), R"({"startedAt":731746800.0,"confirmedDays":3})");
    EXPECT_EQ(release.toJson(DateForm::iso8601).dump(),
              R"({"startedAt":"2024-03-10T07:00:00Z","confirmedDays":3})");
    // Writing and reading must use the same form, because the text itself does not say which one
    // was chosen.
    for (const DateForm form : {DateForm::number, DateForm::iso8601}) {
        const auto text = release.toJson(form).dump();
        EXPECT_EQ(HardLockRelease::fromJson(nlohmann::json::parse(text), form), release) << text;
    }
    // A quarter of a second is exact in binary, so equality is a fair test. It is tried in the
    // number form alone, since the ISO text carries whole seconds.
    const HardLockRelease fractional{Date{731746800.25}, 1};
    EXPECT_EQ(HardLockRelease::fromJson(nlohmann::json::parse(fractional.toJson(DateForm::number).dump()),
                                        DateForm::number),
              fractional);
}

TEST(HardLockRelease, JsonNeedsBothKeysWithTheirTypes) {
    // The keys may come in another order, and an unknown key is passed over without an error.
    EXPECT_EQ(HardLockRelease::fromJson(
                  nlohmann::json::parse(R"({"confirmedDays":2,"startedAt":10.5,"note":"ignored"})"),
                  DateForm::number),
              (HardLockRelease{Date{10.5}, 2}));
    // Each object here has one defect, so the error can come from nothing else. Null counts as
    // unreadable, not as a default, and neither 2.5 nor the text "2" is taken for an integer. The
    // last two rows are valid JSON but not objects.
    const std::vector<std::string> unreadable = {
        R"({"startedAt":10})",
        R"({"confirmedDays":2})",
        R"({"startedAt":10,"confirmedDays":null})",
        R"({"startedAt":null,"confirmedDays":2})",
        R"({"startedAt":10,"confirmedDays":2.5})",
        R"({"startedAt":10,"confirmedDays":"2"})",
        R"({"startedAt":"2024-03-10T07:00:00Z","confirmedDays":2})",
        R"([10,2])",
        R"(null)",
    };
    for (const auto& text : unreadable) {
        // Text that is not JSON would make the parser throw its own exception type and fail the
        // row, so a typing mistake in the table cannot pass for a decoding error.
        EXPECT_THROW(HardLockRelease::fromJson(nlohmann::json::parse(text), DateForm::number), DecodeError) << text;
    }
    // The mirror image of the ISO text row above: a number is refused where ISO text is expected.
    EXPECT_THROW(HardLockRelease::fromJson(nlohmann::json::parse(R"({"startedAt":10,"confirmedDays":2})"),
                                           DateForm::iso8601),
                 DecodeError);
}
