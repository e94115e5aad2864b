/*
 * Supplies the time picker's two columns and works out the time or cell that a pick or arrow key
 * leads to. It holds no state: the caller passes in the current time and cell and keeps the
 * result.
 */
#include "app/ui/schedules/logic/TimePicking.h"

#include <algorithm>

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

// Picking 45 at 07:32 gives 7 * 60 + 45 = 465, so 07:45.
TimeOfDay TimePicking::pickMinute(TimeOfDay time, int minute) { return TimeOfDay(std::int64_t{time.hour()} * 60 + minute); }

std::string TimePicking::cellText(int value) { return fmt::format("{:02d}", value); }

int TimePicking::startCell(const std::vector<int>& values, int chosen) {
    const auto at = std::find(values.begin(), values.end(), chosen);
    return at == values.end() ? -1 : static_cast<int>(at - values.begin());
}

int TimePicking::keyCell(const std::vector<int>& values, int chosen, int current, int step) {
    const int count = static_cast<int>(values.size());
    if (count == 0 || step == 0) return current;
    // No cell is current, so the chosen value sets the start. For 32 both searches find 35 at
    // index 7: down takes it, up takes index 6, which is 30. For 57, down stops at the last cell,
    // 55.
    if (current < 0 || current >= count) {
        if (step > 0) {
            const auto after = std::upper_bound(values.begin(), values.end(), chosen);
            return after == values.end() ? count - 1 : static_cast<int>(after - values.begin());
        }
        const auto before = std::lower_bound(values.begin(), values.end(), chosen);
        return before == values.begin() ? 0 : static_cast<int>(before - values.begin()) - 1;
    }
    // Only the sign of the step counts, so a larger step still moves one cell.
    return std::clamp(current + (step > 0 ? 1 : -1), 0, count - 1);
}

}  // namespace kestrand::ui
