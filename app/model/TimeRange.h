#pragma once
// One daily time range of a schedule. Its id gives the editor a stable
// identity for each row, so two ranges with the same times are still two.

#include <cstddef>
#include <functional>

#include "app/model/TimeOfDay.h"
#include "platform/Uuid.h"

namespace kestrand {

struct TimeRange {
    Uuid id;
    TimeOfDay start;
    // At or before the start: ends on the next day. Equal to the start: the
    // range lasts 24 hours from its start; only 00:00 to 00:00 keeps within
    // one calendar day and reads "All day".
    TimeOfDay end;

    // A range with a new random id.
    static TimeRange withNewID(TimeOfDay start, TimeOfDay end);

    // Equal ends: 24 hours from the start.
    bool isAllDay() const { return start == end; }
    // 00:00 to 00:00, the one range that every text calls "All day"; any
    // other range with equal ends reads as a range past midnight.
    bool isWholeCalendarDay() const { return start.minutes() == 0 && end.minutes() == 0; }
    // Minutes of the day the range covers: 1440 when it is all day.
    int coveredMinutes() const;

    friend bool operator==(const TimeRange&, const TimeRange&) = default;
};

}  // namespace kestrand

template <>
struct std::hash<kestrand::TimeRange> {
    std::size_t operator()(const kestrand::TimeRange& range) const noexcept;
};
