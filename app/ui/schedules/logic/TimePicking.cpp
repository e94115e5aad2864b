#include "app/ui/schedules/logic/TimePicking.h"

#include <fmt/format.h>

namespace kestrand::ui {

std::vector<int> TimePicking::hourValues() {
    std::vector<int> values;
    for (int h = 0; h < 24; ++h) values.push_back(h);
    return values;
}

std::vector<int> TimePicking::minuteValues() {
    std::vector<int> values;
    for (int m = 0; m < 60; m += 5) values.push_back(m);
    return values;
}

// TimeOfDay reduces into the day, which is the "modulo 1440" of both picks.
TimeOfDay TimePicking::pickHour(TimeOfDay time, int hour) { return TimeOfDay(std::int64_t{hour} * 60 + time.minute()); }

TimeOfDay TimePicking::pickMinute(TimeOfDay time, int minute) { return TimeOfDay(std::int64_t{time.hour()} * 60 + minute); }

std::string TimePicking::cellText(int value) { return fmt::format("{:02d}", value); }

}  // namespace kestrand::ui
