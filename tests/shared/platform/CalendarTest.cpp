/*
 * Checks Calendar's conversions between moments and wall-clock time, and how it picks its zone.
 * The expected values are UTC moments worked out for days on which clocks jump by an hour, by half
 * an hour, over midnight or over a whole date. A Date counts seconds from the start of 2001 in
 * UTC. Many comparisons go through text, which turns a missing result into "none" so that it can
 * be compared and printed. The last two tests change the process-wide zone source or TZ, and guard
 * objects put them back even when an assertion leaves the test early.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

#include "platform/Calendar.h"

using kestrand::Calendar;
using kestrand::Date;

namespace {

// A UTC moment from its civil parts.
Date utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return *Calendar::utc().date(y, mo, d, h, mi, s);
}

std::string text(std::optional<Date> d) {
    if (!d) return "none";
    const auto c = Calendar::utc().components(*d);
    char buffer[64];
    // The fraction is taken from the floor, so it is positive before 2001 too: -0.25 seconds shows
    // as (+0.75). %g keeps six significant digits, so finer differences do not show.
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02dZ (+%g)", c.year, c.month, c.day, c.hour,
                  c.minute, c.second, d->seconds - std::floor(d->seconds));
    return buffer;
}

// Restores the system zone source after a test replaced it.
struct ZoneSourceGuard {
    ~ZoneSourceGuard() { Calendar::setZoneSource({}); }
};

// Restores TZ after a test changed it.
struct TZGuard {
    TZGuard() {
        // The value is copied because a later setenv may invalidate the pointer that getenv
        // returned.
        if (const char* v = std::getenv("TZ")) saved = v;
    }
    ~TZGuard() {
        if (saved) {
            setenv("TZ", saved->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
    }
    std::optional<std::string> saved;
};

}  // namespace

TEST(Calendar, WallClockTimesOnTransitionDays) {
    struct Case {
        const char* zone;
        int y, mo, d, h, mi;
        Date expected;
        const char* why;
    };
    // New York's 02:30 on 10 March does not exist, so it becomes 07:00 UTC, the moment of the
    // jump. 01:30 on 3 November comes twice and the first, at UTC-4, is 05:30 UTC. Lord Howe's
    // 01:59 at +10:30 falls at 15:29 UTC on the day before.
    const Case cases[] = {
        {"America/New_York", 2024, 3, 10, 1, 59, utc(2024, 3, 10, 6, 59), "before the jump, EST"},
        {"America/New_York", 2024, 3, 10, 2, 0, utc(2024, 3, 10, 7, 0), "skipped: first moment after"},
        {"America/New_York", 2024, 3, 10, 2, 30, utc(2024, 3, 10, 7, 0), "skipped: first moment after"},
        {"America/New_York", 2024, 3, 10, 3, 0, utc(2024, 3, 10, 7, 0), "after the jump, EDT"},
        {"America/New_York", 2024, 11, 3, 0, 59, utc(2024, 11, 3, 4, 59), "before the repeat, EDT"},
        {"America/New_York", 2024, 11, 3, 1, 30, utc(2024, 11, 3, 5, 30), "repeated: the earlier one"},
        {"America/New_York", 2024, 11, 3, 2, 0, utc(2024, 11, 3, 7, 0), "after the repeat, EST"},
        {"Australia/Lord_Howe", 2024, 10, 6, 1, 59, utc(2024, 10, 5, 15, 29), "+10:30 before"},
        {"Australia/Lord_Howe", 2024, 10, 6, 2, 15, utc(2024, 10, 5, 15, 30), "half-hour gap skipped"},
        {"Australia/Lord_Howe", 2024, 10, 6, 2, 30, utc(2024, 10, 5, 15, 30), "+11 after"},
        {"America/Santiago", 2024, 9, 8, 0, 0, utc(2024, 9, 8, 4, 0), "midnight skipped"},
        {"America/Santiago", 2024, 9, 8, 0, 30, utc(2024, 9, 8, 4, 0), "half past midnight skipped"},
        {"America/Santiago", 2024, 9, 8, 1, 0, utc(2024, 9, 8, 4, 0), "first hour of the day"},
        {"Pacific/Apia", 2011, 12, 29, 23, 59, utc(2011, 12, 30, 9, 59), "last minute before the skipped day"},
        {"Pacific/Apia", 2011, 12, 30, 12, 0, utc(2011, 12, 30, 10, 0), "a day that never existed"},
        {"Pacific/Apia", 2011, 12, 31, 0, 0, utc(2011, 12, 30, 10, 0), "the day after the skipped one"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.why);
        const Calendar calendar = Calendar::inZone(c.zone);
        ASSERT_TRUE(calendar.isKnownZone());
        const auto byDate = calendar.date(c.y, c.mo, c.d, c.h, c.mi);
        EXPECT_EQ(text(byDate), text(c.expected));
        // setting() on the same day must agree with date(); a day that never
        // existed has no moment to set on.
        const auto noon = calendar.date(c.y, c.mo, c.d, 12, 0);
        ASSERT_TRUE(noon);
        // For Apia's 30 December even noon resolves to the start of the 31st, so the day numbers
        // differ and setting, which works on the day of the moment it is given, cannot be
        // compared.
        if (calendar.components(*noon).day != c.d) continue;
        const auto bySetting = calendar.setting(c.h, c.mi, *noon);
        EXPECT_EQ(text(bySetting), text(c.expected));
    }
}

TEST(Calendar, StartOfDayAndComponents) {
    struct Case {
        const char* zone;
        Date moment;
        Date startOfDay;
        int hour, minute, weekday;
    };
    // Noon on 10 March is only 11 real hours after midnight, from 05:00 to 16:00 UTC. Subtracting
    // 12 hours from noon would land in the previous day, so the start has to be found from the
    // date.
    const Case cases[] = {
        // 2024-03-10 12:00 EDT, a 23-hour Sunday.
        {"America/New_York", utc(2024, 3, 10, 16), utc(2024, 3, 10, 5), 12, 0, 7},
        // 2024-11-03 23:30 EST, a 25-hour Sunday.
        {"America/New_York", utc(2024, 11, 4, 4, 30), utc(2024, 11, 3, 4), 23, 30, 7},
        // The day whose midnight is skipped starts at 01:00.
        {"America/Santiago", utc(2024, 9, 8, 15), utc(2024, 9, 8, 4), 12, 0, 7},
        {"America/Santiago", utc(2024, 9, 8, 4), utc(2024, 9, 8, 4), 1, 0, 7},
        // Apia jumps from Thursday 2011-12-29 straight to Saturday 2011-12-31.
        {"Pacific/Apia", utc(2011, 12, 30, 9, 59), utc(2011, 12, 29, 10), 23, 59, 4},
        {"Pacific/Apia", utc(2011, 12, 30, 10), utc(2011, 12, 30, 10), 0, 0, 6},
        {"Australia/Lord_Howe", utc(2024, 10, 5, 16), utc(2024, 10, 5, 13, 30), 3, 0, 7},
        {"UTC", Date{0.5}, Date{0}, 0, 0, 1},  // 2001-01-01 was a Monday
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + text(c.moment));
        const Calendar calendar = Calendar::inZone(c.zone);
        EXPECT_EQ(text(calendar.startOfDay(c.moment)), text(c.startOfDay));
        EXPECT_EQ(calendar.hourMinute(c.moment), (kestrand::HourMinute{c.hour, c.minute}));
        EXPECT_EQ(calendar.weekday(c.moment), c.weekday);
        EXPECT_EQ(calendar.components(c.moment).weekday, c.weekday);
    }
}

TEST(Calendar, WeekdaysRunFromMondayToSunday) {
    const Calendar ny = Calendar::inZone("America/New_York");
    // Monday 2024-03-04 ... Sunday 2024-03-10, at local noon.
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(ny.weekday(*ny.date(2024, 3, 4 + i, 12)), i + 1) << i;
    }
    // 2024-03-11 00:30 local is Monday in New York but still Sunday in UTC.
    const Date m = *ny.date(2024, 3, 11, 0, 30);
    EXPECT_EQ(ny.weekday(m), 1);
    // 00:30 in New York is 04:30 UTC on the same date at UTC-4, so both calendars answer Monday.
    EXPECT_EQ(Calendar::utc().weekday(m), 1);
    // 21:00 on Sunday at UTC-4 is 01:00 UTC on the 11th, so here the two calendars differ: 7 and
    // 1.
    const Date lateSunday = *ny.date(2024, 3, 10, 21, 0);
    EXPECT_EQ(ny.weekday(lateSunday), 7);
    EXPECT_EQ(Calendar::utc().weekday(lateSunday), 1);
    // Far before 1970, weekdays still come out right: 1900-01-01 was a Monday.
    EXPECT_EQ(Calendar::utc().weekday(utc(1900, 1, 1, 12)), 1);
}

TEST(Calendar, AddingDaysKeepsTheWallClockTime) {
    struct Case {
        const char* zone;
        Date from;
        int days;
        std::optional<Date> expected;
        const char* why;
    };
    // Adding days moves the date and keeps the clock time; it does not add 86400 seconds per day.
    // Noon EST on 9 March is 17:00 UTC and noon EDT a day later is 16:00 UTC, 23 hours on. If the
    // clock time is skipped or repeated on the new day, the rules of date() apply. INT_MAX and
    // INT_MIN must give no result and not overflow.
    const Case cases[] = {
        {"America/New_York", utc(2024, 3, 9, 17), 1, utc(2024, 3, 10, 16), "noon to noon over a 23-hour day"},
        {"America/New_York", utc(2024, 11, 2, 16), 1, utc(2024, 11, 3, 17), "noon to noon over a 25-hour day"},
        {"America/New_York", utc(2024, 3, 9, 7, 30), 1, utc(2024, 3, 10, 7), "02:30 lands on the jump"},
        {"America/New_York", utc(2024, 11, 2, 5, 30), 1, utc(2024, 11, 3, 5, 30), "01:30 takes the earlier"},
        {"America/New_York", utc(2024, 3, 4, 5), 7, utc(2024, 3, 11, 4), "a week over the change: 167 h"},
        {"America/New_York", utc(2024, 3, 11, 4), -7, utc(2024, 3, 4, 5), "backwards"},
        {"Pacific/Apia", utc(2011, 12, 29, 22), 1, utc(2011, 12, 30, 10), "into the missing day"},
        {"Pacific/Apia", utc(2011, 12, 29, 22), 2, utc(2011, 12, 30, 22), "over the missing day"},
        {"America/Santiago", utc(2024, 9, 7, 4), 1, utc(2024, 9, 8, 4), "midnight to the skipped midnight"},
        {"UTC", Date{0.25}, 1, Date{86400.25}, "the fraction of a second stays"},
        {"UTC", Date{0}, INT_MAX, std::nullopt, "beyond any calendar"},
        {"UTC", Date{0}, INT_MIN, std::nullopt, "before any calendar"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.why);
        EXPECT_EQ(text(Calendar::inZone(c.zone).addingDays(c.days, c.from)), text(c.expected));
        if (c.expected) {
            // The text rounds the fraction, so the seconds are compared exactly as well.
            EXPECT_EQ(Calendar::inZone(c.zone).addingDays(c.days, c.from)->seconds, c.expected->seconds);
        }
    }
}

TEST(Calendar, DaysBetweenCountsCalendarDays) {
    const Calendar ny = Calendar::inZone("America/New_York");
    struct Case {
        Date a, b;
        int expected;
    };
    // Counting is by date and not by elapsed time: one hour across midnight is 1, while 24 hours
    // and 59 minutes inside the 25-hour 3 November are 0. Swapped arguments change the sign.
    const Case cases[] = {
        {*ny.date(2024, 3, 9, 23, 30), *ny.date(2024, 3, 10, 0, 30), 1},  // one hour, next day
        {*ny.date(2024, 3, 10, 0, 30), *ny.date(2024, 3, 9, 23, 30), -1},
        {*ny.date(2024, 3, 10, 0, 0), *ny.date(2024, 3, 10, 23, 59), 0},
        {*ny.date(2024, 3, 4, 20, 0), *ny.date(2024, 3, 11, 0, 0), 7},
        {*ny.date(2024, 11, 3, 0, 0), *ny.date(2024, 11, 3, 23, 59), 0},  // 25-hour day
    };
    for (const auto& c : cases) EXPECT_EQ(ny.daysBetween(c.a, c.b), c.expected) << text(c.a) << " " << text(c.b);
    // The same two moments lie on one day in UTC.
    EXPECT_EQ(Calendar::utc().daysBetween(*ny.date(2024, 3, 9, 23, 30), *ny.date(2024, 3, 10, 0, 30)), 0);
    // Apia's Friday 2011-12-30 is missing, so Thursday to Saturday is two day numbers.
    const Calendar apia = Calendar::inZone("Pacific/Apia");
    // The missing Friday still counts as a number, although only 24 hours pass between these two
    // noons.
    EXPECT_EQ(apia.daysBetween(*apia.date(2011, 12, 29, 12), *apia.date(2011, 12, 31, 12)), 2);
}

TEST(Calendar, OffsetsFollowTheZone) {
    const Calendar lordHowe = Calendar::inZone("Australia/Lord_Howe");
    // Offsets are seconds east of UTC: 37800 is 10.5 hours, 39600 is 11. The two moments are a
    // minute apart, which pins the change to 15:30.
    EXPECT_EQ(lordHowe.utcOffset(utc(2024, 10, 5, 15, 29)), 37800);
    EXPECT_EQ(lordHowe.utcOffset(utc(2024, 10, 5, 15, 30)), 39600);
    const Calendar ny = Calendar::inZone("America/New_York");
    EXPECT_EQ(ny.utcOffset(utc(2024, 7, 1)), -4 * 3600);
    EXPECT_EQ(ny.utcOffset(utc(2024, 1, 1)), -5 * 3600);
}

TEST(Calendar, OutOfRangeInputsGiveNoneOrSaneValues) {
    const Calendar ny = Calendar::inZone("America/New_York");
    const Date ordinary = utc(2024, 5, 1, 12);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The usable span ends at 1e11 seconds, and 1.0000001e11 lies just past it. Converting NaN or
    // a value too large for the integer type is undefined behavior in C++, so a range check has to
    // come first.
    for (const double bad : {nan, inf, -inf, 1.0000001e11, -2e11, 1e300, -1e300}) {
        SCOPED_TRACE(bad);
        const Date m{bad};
        EXPECT_FALSE(ny.setting(12, 0, m));
        EXPECT_FALSE(ny.addingDays(1, m));
        EXPECT_FALSE(ny.daysBetween(m, ordinary));
        EXPECT_FALSE(ny.daysBetween(ordinary, m));
        const int w = ny.weekday(m);
        EXPECT_GE(w, 1);
        EXPECT_LE(w, 7);
        EXPECT_EQ(ny.utcOffset(m), 0);
        const auto c = ny.components(m);
        EXPECT_GE(c.month, 1);
        EXPECT_LE(c.month, 12);
        const Date start = ny.startOfDay(m);
        // An unusable moment comes back unchanged. NaN never equals itself, so it needs its own
        // check.
        EXPECT_TRUE(std::isnan(bad) ? std::isnan(start.seconds) : start.seconds == bad);
    }
    struct HM {
        int h, m;
    };
    // Hours run from 0 to 23 and minutes from 0 to 59. INT_MAX hours would overflow if multiplied
    // by 60 before the range check.
    for (const auto [h, m] : {HM{24, 0}, HM{-1, 0}, HM{0, 60}, HM{0, -1}, HM{INT_MAX, 0}, HM{0, INT_MIN}}) {
        EXPECT_FALSE(ny.setting(h, m, ordinary)) << h << ":" << m;
    }
    EXPECT_FALSE(ny.date(2023, 2, 29));
    EXPECT_TRUE(ny.date(2024, 2, 29));
    EXPECT_FALSE(ny.date(2024, 13, 1));
    EXPECT_FALSE(ny.date(2024, 4, 31));
    EXPECT_FALSE(ny.date(2024, 1, 1, 24));
    EXPECT_FALSE(ny.date(INT_MAX, 1, 1));
    EXPECT_FALSE(ny.date(INT_MIN, 1, 1));
    // Near the edge of the supported span, moves that would leave it give none.
    EXPECT_FALSE(ny.addingDays(2, Date{1e11 - 3600}));
    // Two days forward from this moment would pass the edge by 169200 seconds, so only the move
    // backwards has a result.
    EXPECT_TRUE(ny.addingDays(-2, Date{1e11 - 3600}));
}

TEST(Calendar, UnknownZoneIsUtc) {
    const Calendar unknown = Calendar::inZone("Nowhere/Atlantis");
    EXPECT_FALSE(unknown.isKnownZone());
    EXPECT_EQ(unknown.utcOffset(utc(2024, 7, 1)), 0);
    EXPECT_EQ(text(unknown.date(2024, 3, 10, 2, 30)), text(utc(2024, 3, 10, 2, 30)));
    EXPECT_TRUE(Calendar::inZone("").isKnownZone() == false);
    EXPECT_TRUE(Calendar::utc().isKnownZone());
}

TEST(Calendar, CurrentReadsTheZoneSourceAtEveryCall) {
    ZoneSourceGuard guard;
    std::string zone = "America/New_York";
    // The source captures zone by reference, so assigning to zone changes what the next current()
    // call sees, with no new setZoneSource.
    Calendar::setZoneSource([&zone] { return zone; });
    EXPECT_EQ(Calendar::current().zoneName(), "America/New_York");
    EXPECT_EQ(Calendar::current().utcOffset(utc(2024, 7, 1)), -4 * 3600);
    zone = "Asia/Tokyo";
    EXPECT_EQ(Calendar::current().zoneName(), "Asia/Tokyo");
    EXPECT_EQ(Calendar::current().utcOffset(utc(2024, 7, 1)), 9 * 3600);
    zone = "Bogus/Zone";
    EXPECT_FALSE(Calendar::current().isKnownZone());
    EXPECT_EQ(Calendar::current().utcOffset(utc(2024, 7, 1)), 0);
    Calendar::setZoneSource([]() -> std::string { throw std::runtime_error("no zone"); });
    EXPECT_EQ(Calendar::current().zoneName(), "UTC");
    Calendar::setZoneSource({});
    EXPECT_EQ(Calendar::current().zoneName(), Calendar::systemZoneName());
}

TEST(Calendar, SystemZoneNamePrefersAValidTZ) {
    TZGuard guard;
    unsetenv("TZ");
    // What the machine reports without TZ varies, so it is read first and serves as the expected
    // answer for rejected TZ values.
    const std::string fromSystem = Calendar::systemZoneName();
    EXPECT_TRUE(Calendar::inZone(fromSystem).isKnownZone()) << fromSystem;

    struct Case {
        const char* tz;
        std::string expected;
    };
    // A leading colon is dropped, and a path inside the zoneinfo directory is cut to the zone
    // name. A name that is no zone, or that climbs out with .., is passed over for the system's
    // answer.
    const Case cases[] = {
        {"Europe/Berlin", "Europe/Berlin"},
        {":Asia/Tokyo", "Asia/Tokyo"},
        {"/usr/share/zoneinfo/America/Santiago", "America/Santiago"},
        {"", "UTC"},
        {"Not/AZone", fromSystem},
        {"../../etc/passwd", fromSystem},
    };
    for (const auto& c : cases) {
        setenv("TZ", c.tz, 1);
        EXPECT_EQ(Calendar::systemZoneName(), c.expected) << c.tz;
    }
    ZoneSourceGuard sourceGuard;
    Calendar::setZoneSource({});
    setenv("TZ", "Europe/Berlin", 1);
    EXPECT_EQ(Calendar::current().zoneName(), "Europe/Berlin");
    // With no source set, a new TZ takes effect at the next call, so the name may not be cached.
    setenv("TZ", "Asia/Tokyo", 1);
    EXPECT_EQ(Calendar::current().zoneName(), "Asia/Tokyo");
}
