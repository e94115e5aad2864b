/*
 * Turns a plan into the forms the app edits. Blocks are filtered by whether they run at `now`;
 * schedules are all kept, but lose the time ranges that fall outside a day. Nothing is logged
 * here: the sentences about dropped ranges go back to the caller.
 */
#include "app/core/PlanMirror.h"

#include <fmt/format.h>

namespace kestrand {

namespace {

bool isMinuteOfDay(int minutes) { return minutes >= 0 && minutes < 1440; }

}  // namespace

std::vector<Block> mirroredBlocks(const BlockPlan& plan, Date now) {
    // The same blocks as BlockPlan::runningBlocks, without copying their
    // hosts and apps, which the editing form does not keep.
    std::vector<Block> blocks;
    for (const auto& planned : plan.blocks) {
        if (planned.runs(now)) blocks.push_back(Block::fromPlannedBlock(planned));
    }
    return blocks;
}

MirroredSchedules mirroredSchedules(const BlockPlan& plan) {
    MirroredSchedules result;
    result.schedules.reserve(plan.schedules.size());
    for (const auto& planned : plan.schedules) {
        // The plan is const, so the ranges are trimmed on a copy.
        PlannedSchedule shown = planned;
        std::vector<WeeklyTimes::Range> kept;
        for (const auto& range : planned.times.ranges) {
            // Only the limits are checked, not the order: 1320-360 is kept, while 540-1440 is left
            // out because 1440 is past the last minute, 1439.
            if (isMinuteOfDay(range.start) && isMinuteOfDay(range.end)) {
                kept.push_back(range);
            } else {
                result.leftOut.push_back(fmt::format(
                    "The app leaves out the time range {}-{} of the schedule {}: the daemon does not enforce it.",
                    range.start, range.end, planned.id.text()));
            }
        }
        shown.times.ranges = std::move(kept);
        // A schedule that loses all its ranges is still listed, with none.
        result.schedules.push_back(Schedule::fromPlannedSchedule(shown));
    }
    return result;
}

}  // namespace kestrand
