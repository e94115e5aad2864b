#pragma once

#include <optional>
#include <vector>

#include "platform/Calendar.h"
#include "platform/Date.h"

namespace kestrand {

// An interval of moments; contains m when start <= m < end.
struct Window {
    Date start;
    Date end;
    bool contains(Date m) const { return start <= m && m < end; }
    friend bool operator==(const Window&, const Window&) = default;
};

struct WeeklyTimes {
    struct Range {
        int start = 0;  // minutes after local midnight
        int end = 0;    // end <= start: ends on the next day
        friend bool operator==(const Range&, const Range&) = default;
    };

    std::vector<int> days;  // 1 = Monday ... 7 = Sunday
    std::vector<Range> ranges;

    friend bool operator==(const WeeklyTimes&, const WeeklyTimes&) = default;

    std::vector<Window> windows(Date from, Date to, const Calendar& calendar) const;
    std::optional<Window> currentWindow(Date at, const Calendar& calendar) const;
    std::optional<Date> nextBoundary(Date after, const Calendar& calendar) const;
};

std::optional<Date> earliestDate(const std::vector<Date>& dates);

}  // namespace kestrand
