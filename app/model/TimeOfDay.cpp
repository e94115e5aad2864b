/*
 * Derives clock times from calendar moments and writes them as 24-hour text.
 */
#include "app/model/TimeOfDay.h"

#include <fmt/format.h>

#include "app/model/Weekday.h"

namespace kestrand {

TimeOfDay::TimeOfDay(Date date, const Calendar& calendar) {
    const HourMinute clock = calendar.hourMinute(date);
    // Hour 17 and minute 30 give 1050. Widening first matches the parameter of reduced().
    minutes_ = reduced(std::int64_t{clock.hour} * 60 + clock.minute);
}

std::string TimeOfDay::clockText() const { return fmt::format("{:02d}:{:02d}", hour(), minute()); }

std::string TimeOfDay::shortClockText() const {
    if (minute() == 0) return fmt::format("{:02d}", hour());
    return clockText();
}

std::string timeText(Date date, Date now, const Calendar& calendar) {
    const std::string clock = TimeOfDay(date, calendar).clockText();
    // Days are compared by their start in the given calendar, so 23:59 and 00:01 differ though two
    // minutes apart.
    if (calendar.startOfDay(date) == calendar.startOfDay(now)) return clock;
    const auto day = Weekday::fromRawValue(calendar.weekday(date)).value_or(Weekday::monday);
    return fmt::format("{} {}", day.shortName(), clock);
}

}  // namespace kestrand
