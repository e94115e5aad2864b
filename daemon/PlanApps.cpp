/*
 * Answers questions about apps by walking the plan's blocks and schedules, either those in force
 * at one moment or the whole plan.
 */
#include "daemon/PlanApps.h"

#include <algorithm>

namespace kestrand {

std::set<std::string> blockedApps(const BlockPlan& plan, Date at) {
    std::set<std::string> apps;
    // The set merges an app named by several blocks or schedules into one entry.
    for (const auto& block : plan.runningBlocks(at)) apps.insert(block.apps.begin(), block.apps.end());
    for (const auto& schedule : plan.activeSchedules(at)) apps.insert(schedule.apps.begin(), schedule.apps.end());
    return apps;
}

bool hasApps(const BlockPlan& plan) {
    const bool blocksName = std::any_of(plan.blocks.begin(), plan.blocks.end(),
                                        [](const PlannedBlock& block) { return !block.apps.empty(); });
    const bool schedulesName =
        std::any_of(plan.schedules.begin(), plan.schedules.end(),
                    [](const PlannedSchedule& schedule) { return schedule.isOn && !schedule.apps.empty(); });
    // False means that no passing of time alone can make this plan block an app.
    return blocksName || schedulesName;
}

}  // namespace kestrand
