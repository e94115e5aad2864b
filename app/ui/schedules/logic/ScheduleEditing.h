#pragma once
// The schedule editor's edits of its draft and its save rule. Each edit
// returns nothing and changes only the schedule it is given.

#include <optional>
#include <set>
#include <vector>

#include "app/model/Schedule.h"
#include "platform/Date.h"
#include "platform/Uuid.h"

namespace kestrand::ui {

struct ScheduleEditing {
    // Appends one range: an hour from the last range's end (which may run
    // past midnight), or 09:00-17:00 when there is none.
    static void addTimeRange(Schedule& schedule);
    // Removes every range with that id.
    static void removeTimeRange(Schedule& schedule, const Uuid& rangeID);
    static void toggleDay(Schedule& schedule, Weekday day);
    // The chosen lists in the order of the app's lists (`listOrder`); ids
    // the app no longer has drop out.
    static void chooseLists(Schedule& schedule, const std::set<Uuid>& chosen, const std::vector<Uuid>& listOrder);
    // Lists, days and times present, and no hard lock running on the saved
    // schedule. The name may be empty; overlapping ranges are allowed.
    static bool canSave(const Schedule& schedule, const std::optional<Date>& lockedUntil);
    // A row offers removal only while there is another row.
    static bool canRemoveRange(const Schedule& schedule) { return schedule.times.size() > 1; }
};

}  // namespace kestrand::ui
