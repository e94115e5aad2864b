/*
 * Answers questions about blocks, schedules and the plan at a given moment, without keeping or
 * changing any state. The block functions work out an end from start and duration, while the plan
 * functions ask BlockPlan and take a missing plan as nothing blocked or locked. An end is
 * exclusive throughout the block functions: at that very instant a timed block no longer runs and
 * has ended.
 */
#include "app/core/StateQueries.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace kestrand {

namespace {

constexpr double fallbackWait = 3600.0;
constexpr double shortestSleep = 1.0;
constexpr double longestSleep = 60.0;
constexpr double releaseHorizonSeconds = 604800.0;

bool namesList(const Block& block, const Uuid& listID) {
    return std::find(block.listIDs.begin(), block.listIDs.end(), listID) != block.listIDs.end();
}

}  // namespace

std::string uniqueBlockName(const std::string& base, const std::vector<Block>& blocks) {
    std::set<std::string> taken;
    for (const auto& block : blocks) taken.insert(block.name);
    if (!taken.contains(base)) return base;
    // With "Focus" and "Focus 2" taken the result is "Focus 3". The loop ends because the blocks
    // can use up only finitely many names.
    for (std::size_t number = 2;; ++number) {
        auto candidate = base + " " + std::to_string(number);
        if (!taken.contains(candidate)) return candidate;
    }
}

std::optional<Block> runningBlock(const std::vector<Block>& blocks, const Uuid& listID, Date at) {
    for (const auto& block : blocks) {
        // With until blocks skipped here and forever blocks returned below, only timed ones reach
        // the dereference of timedSeconds().
        if (block.duration.kind() == BlockDuration::Kind::until) continue;
        if (!namesList(block, listID)) continue;
        if (block.duration.kind() == BlockDuration::Kind::forever) return block;
        if (at < block.start.adding(*block.duration.timedSeconds())) return block;
    }
    return std::nullopt;
}

bool hasEnded(const Block& block, Date at) {
    switch (block.duration.kind()) {
    case BlockDuration::Kind::forever: return false;
    case BlockDuration::Kind::timed: return block.start.adding(*block.duration.timedSeconds()) <= at;
    case BlockDuration::Kind::until: return block.duration.untilValue()->date <= at;
    }
    return false;
}

std::optional<std::vector<Block>> withoutEndedBlocks(const std::vector<Block>& blocks, Date at) {
    // No value means nothing to write. If all blocks have ended the result is an empty vector
    // instead, which the caller does have to store.
    if (std::none_of(blocks.begin(), blocks.end(), [&](const Block& b) { return hasEnded(b, at); })) {
        return std::nullopt;
    }
    std::vector<Block> kept;
    std::copy_if(blocks.begin(), blocks.end(), std::back_inserter(kept), [&](const Block& b) { return !hasEnded(b, at); });
    return kept;
}

std::optional<Date> lockedUntil(const Schedule& schedule, Date at, const Calendar& calendar) {
    if (!schedule.isOn || !schedule.lock.isHard()) return std::nullopt;
    const auto window = schedule.weeklyTimes().currentWindow(at, calendar);
    if (!window) return std::nullopt;
    return window->end;
}

bool hasLongHardLock(const std::optional<BlockPlan>& plan, Date at, const Calendar& calendar) {
    if (!plan) return false;
    // Seven calendar days can be an hour more or less than 604800 seconds when daylight saving
    // changes. The fixed length serves only if the calendar gives no date.
    const Date limit = calendar.addingDays(7, at).value_or(at.adding(releaseHorizonSeconds));
    return plan->holdsHardLock(limit, at);
}

std::chrono::milliseconds tickerWait(const std::optional<BlockPlan>& plan, Date now) {
    Date target = now.adding(fallbackWait);
    if (plan) {
        if (const auto next = plan->nextChange(now)) target = *next;
    }
    // A change that is already past gives a negative wait and becomes 1 s, so the ticker cannot
    // spin. Without a plan the 3600 s are cut to 60 s.
    const double wait = std::min(std::max(target.since(now), shortestSleep), longestSleep);
    // Rounded up so that the wait does not end just before the change: 12.3456 s becomes 12346 ms.
    return std::chrono::milliseconds(static_cast<std::int64_t>(std::ceil(wait * 1000.0)));
}

std::size_t blockedSiteCount(const std::optional<BlockPlan>& plan, Date at) {
    if (!plan) return 0;
    // A set, so a host named by two running blocks counts once.
    std::set<std::string> hosts;
    for (const auto& block : plan->runningBlocks(at)) hosts.insert(block.hosts.begin(), block.hosts.end());
    return hosts.size();
}

std::size_t blockedAppCount(const std::optional<BlockPlan>& plan, Date at) {
    if (!plan) return 0;
    std::set<std::string> apps;
    for (const auto& block : plan->runningBlocks(at)) apps.insert(block.apps.begin(), block.apps.end());
    return apps.size();
}

}  // namespace kestrand
