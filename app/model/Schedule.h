#pragma once
// A weekly schedule as the app edits it: a set of weekdays, clock-time
// ranges with stable ids, a lock and a switch. It becomes the plan's
// WeeklyTimes when the schedule is sent to the service. Lives only in
// memory; nothing of it is stored as such.

#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/model/LockMode.h"
#include "app/model/TimeRange.h"
#include "app/model/Weekday.h"
#include "plan/PlannedSchedule.h"
#include "plan/WeeklyTimes.h"
#include "platform/Uuid.h"

namespace kestrand {

struct Schedule {
    Uuid id;                      // the same as the PlannedSchedule's id
    std::string name;             // may be empty: whenText() stands in
    std::vector<Uuid> listIDs;    // in the order chosen
    std::set<Weekday> days;       // the days on which the ranges start
    std::vector<TimeRange> times; // in the order shown
    LockMode lock;
    bool isOn = false;

    // Days sorted Monday 1 ... Sunday 7, ranges in order as minutes.
    WeeklyTimes weeklyTimes() const;

    // A new schedule: no name, no lists, Monday to Friday, 09:00-17:00,
    // soft, on; fresh ids.
    static Schedule newDraft();
    // "Workday", "Wind down" and "Weekend detox", each naming the built-in
    // "Social networks" list. Built once; the same values (and ids) for the
    // rest of the process.
    static const std::vector<Schedule>& templates();

    // "Every day", "Weekdays", "Weekends", "No days" or "Mon, Wed, Fri".
    std::string daysText() const;
    // "09:00 – 17:00, All day".
    std::string timesText() const;
    // "09–17:30, All day".
    std::string shortTimesText() const;
    // "Weekdays 09:00–17:00"; the name of a schedule without one.
    std::string whenText() const;
    // Minutes of one day covered by at least one range, 0...1440.
    int coveredMinutes() const;
    // Whether the ranges leave no minute between 00:00 and the next
    // midnight uncovered, counting no range past that midnight.
    bool coversWholeCalendarDay() const;
    // "all day" (only when the ranges cover 00:00 to 00:00), "45m a day",
    // "10h a day", "1h 30m a day", "24h a day".
    std::string coveredTimeText() const;

    // The schedule as the service takes it: the lock as `hard`, the times
    // as weeklyTimes(), no list names. The hosts and apps of the chosen
    // lists are the caller's to resolve; they are kept sorted and without
    // repeats.
    PlannedSchedule plannedSchedule(std::vector<std::string> hosts, std::vector<std::string> apps) const;
    // A planned schedule in editing form: day numbers outside 1-7 dropped,
    // range minutes reduced into the day, each range with a new id.
    static Schedule fromPlannedSchedule(const PlannedSchedule& planned);

    friend bool operator==(const Schedule&, const Schedule&) = default;
};

}  // namespace kestrand

template <>
struct std::hash<kestrand::Schedule> {
    std::size_t operator()(const kestrand::Schedule& schedule) const noexcept;
};
