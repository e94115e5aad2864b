/*
 * Fills in a switched-on schedule with one list, so that a test states just the parts it cares
 * about.
 */
#pragma once
// Small builders for schedules in the screen tests.

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/model/Schedule.h"

namespace kestrand::ui::testing {

using Ranges = std::vector<std::pair<int, int>>;

// Range ends are minutes after midnight: {540, 1020} is 09:00 to 17:00. The schedule, list and
// range ids are new on each call, so equal arguments still give different ids.
inline Schedule scheduleWith(std::set<Weekday> days, const Ranges& ranges, LockMode lock = LockMode::soft,
                             std::string name = {}) {
    Schedule schedule;
    schedule.id = Uuid::random();
    schedule.name = std::move(name);
    schedule.listIDs = {Uuid::random()};
    schedule.days = std::move(days);
    for (const auto& [start, end] : ranges) schedule.times.push_back(TimeRange::withNewID(TimeOfDay(start), TimeOfDay(end)));
    schedule.lock = lock;
    schedule.isOn = true;
    return schedule;
}

inline std::set<Weekday> everyDay() {
    const auto all = Weekday::allCases();
    return {all.begin(), all.end()};
}

}  // namespace kestrand::ui::testing
