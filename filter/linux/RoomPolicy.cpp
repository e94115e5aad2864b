#include "filter/linux/RoomPolicy.h"

namespace kestrand {

RoomPolicy::RoomPolicy(const FilterDataProvider& provider, TrackedFlows& tracked, DecidedFlows& decided,
                       ConnectionNames& names, std::uint64_t& closedOverLimit)
    : provider_(provider), tracked_(tracked), decided_(decided), names_(names), closedOverLimit_(closedOverLimit) {}

void RoomPolicy::makeRoom(const FlowOwner& newcomer, ClockReading now) {
    if (auto key = tracked_.makesRoom(newcomer)) readNoFurther(*key, now);
}

void RoomPolicy::makeByteRoom(const FlowOwner& owner, ClockReading now) {
    // Past the bound while anything is blocked, the owner that keeps the
    // most bytes gives them up first (its flows are closed), so that one
    // account's unfinished hellos never cut off another's.
    if (!tracked_.pastHeldBytes() || !provider_.blocksAnything(now)) return;
    while (tracked_.pastHeldBytes()) {
        auto key = tracked_.givesUpBytes(owner);
        if (!key) return;
        readNoFurther(*key, now);
    }
}

void RoomPolicy::readNoFurther(const FlowKey& key, ClockReading now) {
    auto it = tracked_.find(key);
    // Read no further, it is kept without a sure name: its next data comes
    // back by that, and any block closes it.
    keepName(key, {}, it->second.owner, now.monotonic);
    if (provider_.blocksAnything(now)) {
        // What it sends next could name a blocked host: closed now.
        ++closedOverLimit_;
        decided_.remember(key, it->second.firstSequence, true, now.monotonic);
        toClose_.push_back(key);
    }
    tracked_.forget(it);
}

void RoomPolicy::keepName(const FlowKey& key, std::string name, const FlowOwner& owner, MonotonicTime now) {
    auto evicted = names_.remember(key, std::move(name), owner);
    if (!evicted) return;
    // Past the bound: a block could no longer reach the oldest connection,
    // so it is closed rather than left to outlive one.
    ++closedOverLimit_;
    decided_.remember(*evicted, std::nullopt, true, now);
    toClose_.push_back(*evicted);
}

}  // namespace kestrand
