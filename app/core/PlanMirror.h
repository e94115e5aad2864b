#pragma once
// How a plan from the service becomes the app's editing form. Pure.

#include <string>
#include <vector>

#include "app/model/Block.h"
#include "app/model/Schedule.h"
#include "plan/BlockPlan.h"
#include "platform/Date.h"

namespace kestrand {

// The plan's blocks that run at `now` (no end, or a later one), in plan
// order.
std::vector<Block> mirroredBlocks(const BlockPlan& plan, Date now);

struct MirroredSchedules {
    std::vector<Schedule> schedules;
    // One sentence per time range left out because its minutes lie outside
    // a day (0...1439): the service never enforces such a range, so the
    // app does not show it as if it ran.
    std::vector<std::string> leftOut;
};

MirroredSchedules mirroredSchedules(const BlockPlan& plan);

}  // namespace kestrand
