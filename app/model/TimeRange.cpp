/*
 * Makes time ranges, measures their length in minutes and hashes them by id, start and end.
 */
#include "app/model/TimeRange.h"

#include "app/model/ValueHash.h"

namespace kestrand {

TimeRange TimeRange::withNewID(TimeOfDay start, TimeOfDay end) { return TimeRange{Uuid::random(), start, end}; }

int TimeRange::coveredMinutes() const {
    // Equal ends differ by 0 minutes, so without this line a 24-hour range would count as empty.
    if (isAllDay()) return TimeOfDay::minutesPerDay;
    return TimeOfDay(end.minutes() - start.minutes()).minutes();
}

}  // namespace kestrand

std::size_t std::hash<kestrand::TimeRange>::operator()(const kestrand::TimeRange& range) const noexcept {
    using kestrand::hashCombined;
    std::size_t h = std::hash<kestrand::Uuid>{}(range.id);
    h = hashCombined(h, range.start);
    h = hashCombined(h, range.end);
    return h;
}
