#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "plan/PlannedBlock.h"
#include "plan/PlannedSchedule.h"
#include "platform/Date.h"

namespace kestrand {

struct BlockPlan {
    std::vector<PlannedBlock> blocks;
    std::vector<PlannedSchedule> schedules;

    friend bool operator==(const BlockPlan&, const BlockPlan&) = default;

    // Queries over the current calendar (Calendar::current(), read afresh
    // per schedule).
    std::vector<PlannedBlock> runningBlocks(Date at) const;
    std::vector<PlannedSchedule> activeSchedules(Date at) const;
    std::set<std::string> blockedHosts(Date at) const;
    // The host lists behind blockedHosts(at), in plan order and unmerged,
    // pointing into this plan: what a matcher is built from without
    // copying every entry first.
    std::vector<const std::vector<std::string>*> blockedHostLists(Date at) const;
    std::optional<Date> blockedUntil(const std::string& host, Date at) const;
    bool holdsHardLock(Date beyond, Date at) const;
    std::optional<Date> nextChange(Date after) const;
};

}  // namespace kestrand
