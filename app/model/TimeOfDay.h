#pragma once
// A clock time as minutes since midnight, always 0-1439.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/Calendar.h"
#include "platform/Date.h"

namespace kestrand {

class TimeOfDay {
public:
    constexpr TimeOfDay() = default;
    // Any number of minutes, reduced into the day with a floor modulo, so
    // that -90 is 22:30 (the day before's evening) and 1500 is 01:00.
    explicit constexpr TimeOfDay(std::int64_t minutes) : minutes_(reduced(minutes)) {}
    // The clock time of a moment in a calendar; seconds are dropped.
    TimeOfDay(Date date, const Calendar& calendar);

    static constexpr int minutesPerDay = 1440;

    constexpr int minutes() const { return minutes_; }
    constexpr int hour() const { return minutes_ / 60; }
    constexpr int minute() const { return minutes_ % 60; }

    // "%02d:%02d": 540 is 09:00.
    std::string clockText() const;
    // The hour alone when the minute is 0 ("09"), else as clockText().
    std::string shortClockText() const;

    friend constexpr auto operator<=>(TimeOfDay, TimeOfDay) = default;
    friend constexpr bool operator==(TimeOfDay, TimeOfDay) = default;

private:
    static constexpr int reduced(std::int64_t minutes) {
        const std::int64_t r = minutes % minutesPerDay;
        return static_cast<int>(r < 0 ? r + minutesPerDay : r);
    }
    int minutes_ = 0;
};

// The clock text of a moment: "17:00" when it lies on the same calendar
// day as `now`, else with its weekday in front ("Tue 07:00").
std::string timeText(Date date, Date now, const Calendar& calendar);

}  // namespace kestrand

template <>
struct std::hash<kestrand::TimeOfDay> {
    std::size_t operator()(kestrand::TimeOfDay time) const noexcept {
        return std::hash<int>{}(time.minutes());
    }
};
