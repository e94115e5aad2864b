/*
 * Edits a schedule draft in place and decides whether it may be saved, keeping no state between
 * calls.
 */
#include "app/ui/schedules/logic/ScheduleEditing.h"

#include <algorithm>

namespace kestrand::ui {

void ScheduleEditing::addTimeRange(Schedule& schedule) {
    if (schedule.times.empty()) {
        // Minutes of the day: 9 * 60 = 540 and 17 * 60 = 1020.
        schedule.times.push_back(TimeRange::withNewID(TimeOfDay(540), TimeOfDay(1020)));
        return;
    }
    // After a range ending at 1020 the new one is 1020 to 1080, that is 17:00 to 18:00. An end of
    // 1410 (23:30) passes 1470 to TimeOfDay, more than the day's 1440.
    const TimeOfDay start = schedule.times.back().end;
    schedule.times.push_back(TimeRange::withNewID(start, TimeOfDay(start.minutes() + 60)));
}

void ScheduleEditing::removeTimeRange(Schedule& schedule, const Uuid& rangeID) {
    std::erase_if(schedule.times, [&](const TimeRange& range) { return range.id == rangeID; });
}

void ScheduleEditing::toggleDay(Schedule& schedule, Weekday day) {
    // erase returns how many days it removed; 0 means the day was off, so it is switched on.
    if (!schedule.days.erase(day)) schedule.days.insert(day);
}

void ScheduleEditing::chooseLists(Schedule& schedule, const std::set<Uuid>& chosen, const std::vector<Uuid>& listOrder) {
    std::vector<Uuid> ids;
    for (const Uuid& id : listOrder) {
        if (chosen.contains(id)) ids.push_back(id);
    }
    schedule.listIDs = std::move(ids);
}

bool ScheduleEditing::canSave(const Schedule& schedule, const std::optional<Date>& lockedUntil) {
    return !schedule.listIDs.empty() && !schedule.days.empty() && !schedule.times.empty() && !lockedUntil;
}

}  // namespace kestrand::ui
