#include "filter/linux/TrackedFlows.h"

#include <algorithm>
#include <iterator>

namespace kestrand {

namespace {

constexpr auto idleSweepInterval = std::chrono::seconds(5);

}  // namespace

TrackedFlows::TrackedFlows(std::size_t capacity, std::size_t heldBytesTotal, std::chrono::milliseconds idleMemory)
    : capacity_(capacity), heldBytesTotal_(heldBytesTotal), idleMemory_(idleMemory) {}

TrackedFlows::iterator TrackedFlows::add(const FlowKey& key, TrackedFlow flow) {
    heldBytes_ += flow.storedBytes();
    owners_.add(key, flow.owner);
    return flows_.emplace(key, std::move(flow)).first;
}

TrackedFlows::iterator TrackedFlows::replace(const FlowKey& key, TrackedFlow flow) {
    if (auto found = flows_.find(key); found != flows_.end()) forget(found);
    return add(key, std::move(flow));
}

void TrackedFlows::forget(iterator it) {
    heldBytes_ -= it->second.storedBytes();
    owners_.remove(it->first);
    flows_.erase(it);
}

std::optional<FlowKey> TrackedFlows::makesRoom(const FlowOwner& newcomer) const {
    return owners_.oldestOfLargest(newcomer, [this](const FlowKey& key) { return flows_.at(key).held.empty(); });
}

void TrackedFlows::forgetIdle(MonotonicTime now) {
    if (now < nextIdleSweep_) return;
    nextIdleSweep_ = now + std::min<MonotonicTime::duration>(idleSweepInterval, idleMemory_);
    for (auto it = flows_.begin(); it != flows_.end();) {
        auto next = std::next(it);
        if (it->second.held.empty() && it->second.lastSeen + idleMemory_ <= now) forget(it);
        it = next;
    }
}

}  // namespace kestrand
