#include "plan/WeeklyTimes.h"

#include <algorithm>
#include <array>

namespace kestrand {

namespace {

// Windows are looked for from two days before a moment to eight days after
// it: far enough back to find a night range that started the evening before,
// far enough ahead to reach the same weekday of the next week.
constexpr double spanBefore = 172800.0;
constexpr double spanAfter = 691200.0;
constexpr int minutesPerDay = 1440;

bool isTimeOfDay(int minutes) { return minutes >= 0 && minutes < minutesPerDay; }

std::vector<Window> merged(std::vector<Window> windows) {
    std::stable_sort(windows.begin(), windows.end(),
                     [](const Window& a, const Window& b) { return a.start < b.start; });
    std::vector<Window> result;
    for (const auto& window : windows) {
        // Overlapping or merely touching windows are one stretch of blocking.
        if (!result.empty() && window.start <= result.back().end) {
            result.back().end = std::max(result.back().end, window.end);
        } else {
            result.push_back(window);
        }
    }
    return result;
}

}  // namespace

std::vector<Window> WeeklyTimes::windows(Date from, Date to, const Calendar& calendar) const {
    std::array<bool, 8> chosen{};
    bool anyDay = false;
    for (const int day : days) {
        if (day >= 1 && day <= 7) {
            chosen[static_cast<std::size_t>(day)] = true;
            anyDay = true;
        }
    }
    if (!anyDay || ranges.empty()) return {};

    std::vector<Window> kept;
    // Start a day early so that a range which began the evening before and
    // runs past midnight is found.
    std::optional<Date> day = calendar.startOfDay(from.adding(-86400.0));
    while (day && *day < to) {
        if (chosen[static_cast<std::size_t>(calendar.weekday(*day))]) {
            for (const auto& range : ranges) {
                // Ranges the app never writes (outside a day's minutes) are skipped.
                if (!isTimeOfDay(range.start) || !isTimeOfDay(range.end)) continue;
                const auto endDay = range.start < range.end ? day : calendar.addingDays(1, *day);
                if (!endDay) continue;
                const auto start = calendar.setting(range.start / 60, range.start % 60, *day);
                if (!start) continue;
                const auto end = calendar.setting(range.end / 60, range.end % 60, *endDay);
                if (!end) continue;
                // A range wholly inside a skipped hour starts and ends at the jump.
                if (*end > *start) kept.push_back(Window{*start, *end});
            }
        }
        day = calendar.addingDays(1, *day);
    }
    return merged(std::move(kept));
}

std::optional<Window> WeeklyTimes::currentWindow(Date at, const Calendar& calendar) const {
    for (const auto& window : windows(at.adding(-spanBefore), at.adding(spanAfter), calendar)) {
        if (window.contains(at)) return window;
    }
    return std::nullopt;
}

std::optional<Date> WeeklyTimes::nextBoundary(Date after, const Calendar& calendar) const {
    std::vector<Date> later;
    for (const auto& window : windows(after.adding(-spanBefore), after.adding(spanAfter), calendar)) {
        if (window.start > after) later.push_back(window.start);
        if (window.end > after) later.push_back(window.end);
    }
    return earliestDate(later);
}

std::optional<Date> earliestDate(const std::vector<Date>& dates) {
    if (dates.empty()) return std::nullopt;
    Date earliest = dates.front();
    for (const auto& d : dates) {
        if (d < earliest) earliest = d;
    }
    return earliest;
}

}  // namespace kestrand
