#pragma once
// What the week preview draws: for each day column, the minute segments of
// the schedule's blocked times, and where each segment sits on a bar that
// stands for 24 hours. Reads only the schedule's days and times.

#include <string>
#include <vector>

#include "app/model/Schedule.h"
#include "app/model/Weekday.h"

namespace kestrand::ui {

// A half-open range of minutes of one day, 0 <= start < end <= 1440.
struct DaySegment {
    int start = 0;
    int end = 0;
    friend bool operator==(const DaySegment&, const DaySegment&) = default;
};

// A segment's place on its bar, in points from the bar's top.
struct SegmentFrame {
    double top = 0;
    double height = 0;
    friend bool operator==(const SegmentFrame&, const SegmentFrame&) = default;
};

struct WeekPreviewLayout {
    static constexpr double barHeight = 340;
    static constexpr double smallestSegmentHeight = 3;

    // The segments of the column of `day`, in the order of the schedule's
    // ranges, neither sorted nor merged. A range is drawn on the days it
    // starts on; its part after midnight at the top of the next day's
    // column, chosen or not. A range whose end equals its start lasts 24
    // hours from its start, so past midnight too unless it starts at 00:00.
    static std::vector<DaySegment> daySegments(const Schedule& schedule, Weekday day);

    // At least the smallest height, and never past the bar's bottom: a
    // short segment near midnight moves up so that it ends with the bar.
    static SegmentFrame frame(DaySegment segment, double height = barHeight);

    // "00", "06", "12", "18", "24" and how far each label moves down.
    static std::vector<int> labelledHours() { return {0, 6, 12, 18, 24}; }
    static double hourLabelOffset(int hour, double height = barHeight) { return hour * height / 24 - 6; }
    // "M", "T", "W", "T", "F", "S", "S".
    static std::string dayLetter(Weekday day);
};

}  // namespace kestrand::ui
