#pragma once
// Read-only questions on the plan mirror, as pure functions of the mirror,
// a date and a calendar. AppState answers the screens with them.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "app/model/Block.h"
#include "app/model/Schedule.h"
#include "plan/BlockPlan.h"
#include "platform/Calendar.h"
#include "platform/Date.h"
#include "platform/Uuid.h"

namespace kestrand {

// `base`, or `base` followed by " 2", " 3", ... : the first that no block
// carries.
std::string uniqueBlockName(const std::string& base, const std::vector<Block>& blocks);

// The first block that names the list and still runs at `at`: a timed
// block before its end, a forever block always; blocks that run until a
// fixed date never count.
std::optional<Block> runningBlock(const std::vector<Block>& blocks, const Uuid& listID, Date at);

// A timed block at or after its end, an until block at or after its date;
// a forever block never.
bool hasEnded(const Block& block, Date at);

// The blocks that have not ended at `at`, in order; none when no block
// ended (so the caller need not write).
std::optional<std::vector<Block>> withoutEndedBlocks(const std::vector<Block>& blocks, Date at);

// The end of the window of a switched-on hard schedule that contains `at`.
std::optional<Date> lockedUntil(const Schedule& schedule, Date at, const Calendar& calendar);

// Whether the plan holds a hard lock past `at` plus 7 calendar days.
bool hasLongHardLock(const std::optional<BlockPlan>& plan, Date at, const Calendar& calendar);

// How long the refresh ticker sleeps: until the plan's next change (an
// hour without one), at least 1 s and at most 60 s.
std::chrono::milliseconds tickerWait(const std::optional<BlockPlan>& plan, Date now);

// Distinct hosts / apps of the plan's blocks that run at `at`.
std::size_t blockedSiteCount(const std::optional<BlockPlan>& plan, Date at);
std::size_t blockedAppCount(const std::optional<BlockPlan>& plan, Date at);

}  // namespace kestrand
