/*
 * Holds a weekly schedule with its hosts and apps; equality covers every field, so flipping isOn
 * or reordering hosts makes two schedules differ.
 */
#pragma once

#include <string>
#include <vector>

#include "plan/WeeklyTimes.h"
#include "platform/Uuid.h"

namespace kestrand {

struct PlannedSchedule {
    Uuid id;
    std::string name;
    bool hard = false;
    bool isOn = false;
    WeeklyTimes times;
    std::vector<Uuid> listIDs;
    std::vector<std::string> listNames;
    std::vector<std::string> hosts;
    std::vector<std::string> apps;

    friend bool operator==(const PlannedSchedule&, const PlannedSchedule&) = default;
};

}  // namespace kestrand
