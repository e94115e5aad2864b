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
    // range lasts 24 hours from its start ("All day").
    TimeOfDay end;

    // A range with a new random id.
    static TimeRange withNewID(TimeOfDay start, TimeOfDay end);

    bool isAllDay() const { return start == end; }
    // Minutes of the day the range covers: 1440 when it is all day.
    int coveredMinutes() const;

    friend bool operator==(const TimeRange&, const TimeRange&) = default;
};

}  // namespace kestrand

template <>
struct std::hash<kestrand::TimeRange> {
    std::size_t operator()(const kestrand::TimeRange& range) const noexcept;
};
