#pragma once
// Wall-clock calendar questions in one time zone (Gregorian, over the
// system's tz database). Calendar::current() asks the zone source afresh on
// every call, so a time-zone change reaches the next question; nothing here
// caches the current zone. Nothing here throws: an unknown zone is UTC.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/Date.h"

namespace date {
class time_zone;
}

namespace kestrand {

// Where the process's current time zone comes from. The default reads the
// system (TZ, then /etc/localtime); tests install a fixed name.
using ZoneSource = std::function<std::string()>;

struct LocalDateTime {
    int year = 2001;
    int month = 1;   // 1...12
    int day = 1;     // 1...31
    int hour = 0;    // 0...23
    int minute = 0;  // 0...59
    int second = 0;  // 0...59
    int weekday = 1; // 1 = Monday ... 7 = Sunday
};

struct HourMinute {
    int hour = 0;
    int minute = 0;
    friend bool operator==(const HourMinute&, const HourMinute&) = default;
};

class Calendar {
public:
    // The calendar in the process's current zone, read afresh now.
    static Calendar current();
    // The calendar in the named IANA zone; UTC when the name is unknown.
    static Calendar inZone(const std::string& zoneName);
    static Calendar utc();

    // Replaces where current() reads the zone from; an empty function
    // restores the system source. For tests and for the service's
    // time-zone check.
    static void setZoneSource(ZoneSource source);
    // The system's current zone name ("UTC" when it has none).
    static std::string systemZoneName();

    const std::string& zoneName() const { return name_; }
    // Whether the zone name was found in the tz database.
    bool isKnownZone() const { return zone_ != nullptr || name_ == "UTC"; }

    // The first moment of the calendar day that contains m.
    Date startOfDay(Date m) const;
    // 1 = Monday ... 7 = Sunday.
    int weekday(Date m) const;
    // Wall-clock time hour:minute:00 on the calendar day of m. A time the day
    // skips gives the first moment after the jump; a time the day has twice
    // gives the earlier one. None for values outside 0-23 / 0-59 or dates
    // outside any calendar.
    std::optional<Date> setting(int hour, int minute, Date onDayOf) const;
    // The same wall-clock time n calendar days later (a 23- or 25-hour day
    // is one day). None for dates outside any calendar.
    std::optional<Date> addingDays(int days, Date m) const;
    // Whole calendar days from the day of a to the day of b (negative when b
    // lies on an earlier day).
    std::optional<int> daysBetween(Date a, Date b) const;
    HourMinute hourMinute(Date m) const;
    LocalDateTime components(Date m) const;
    // The moment of a local wall-clock date and time (same rules as setting()).
    std::optional<Date> date(int year, int month, int day, int hour = 0, int minute = 0,
                             int second = 0) const;
    // Seconds east of UTC at m.
    int utcOffset(Date m) const;

private:
    Calendar(std::string name, const date::time_zone* zone) : name_(std::move(name)), zone_(zone) {}
    std::string name_;
    const date::time_zone* zone_ = nullptr;  // null: UTC
};

}  // namespace kestrand
