#include "app/ui/schedules/logic/WeekPreviewLayout.h"

#include <algorithm>

namespace kestrand::ui {

std::vector<DaySegment> WeekPreviewLayout::daySegments(const Schedule& schedule, Weekday day) {
    constexpr int dayEnd = TimeOfDay::minutesPerDay;
    const bool chosen = schedule.days.contains(day);
    const bool previousChosen = schedule.days.contains(day.previous());
    std::vector<DaySegment> segments;
    for (const TimeRange& range : schedule.times) {
        const int s = range.start.minutes();
        const int e = range.end.minutes();
        if (e > s) {
            if (chosen) segments.push_back({s, e});
            continue;
        }
        // e <= s: the evening on this day, the morning on the next. Equal
        // ends run the full 24 hours, like any other range past midnight.
        if (chosen) segments.push_back({s, dayEnd});
        if (previousChosen && e > 0) segments.push_back({0, e});
    }
    return segments;
}

SegmentFrame WeekPreviewLayout::frame(DaySegment segment, double height) {
    const double perMinute = height / TimeOfDay::minutesPerDay;
    // A segment starts where its time starts; the smallest height never
    // moves it, and the bar's end cuts off what would hang below.
    const double top = std::clamp(segment.start * perMinute, 0.0, height);
    const double segmentHeight = std::min(height - top, std::max((segment.end - segment.start) * perMinute, smallestSegmentHeight));
    return {top, segmentHeight};
}

std::string WeekPreviewLayout::dayLetter(Weekday day) { return std::string(day.name().substr(0, 1)); }

}  // namespace kestrand::ui
