/*
 * Keeps three records in step: the flows, their keys by owner, and the stored bytes in total and
 * by owner. add() and forget() change all of them together. The byte sums hold only if uncount()
 * sees the same size that count() last saw, so a change to a flow's bytes has to run inside
 * changeBytes(). makesRoom() and givesUpBytes() merely name a flow and remove nothing.
 */
#include "filter/linux/TrackedFlows.h"

#include <algorithm>
#include <iterator>

namespace kestrand {

namespace {

constexpr auto idleSweepInterval = std::chrono::seconds(5);

}  // namespace

TrackedFlows::TrackedFlows(std::size_t capacity, std::size_t heldBytesTotal, std::chrono::milliseconds idleMemory)
    : capacity_(capacity), heldBytesTotal_(heldBytesTotal), idleMemory_(idleMemory) {}

// The key must be new: emplace would keep an existing flow while this one is counted as well.
// replace() clears the key first.
TrackedFlows::iterator TrackedFlows::add(const FlowKey& key, TrackedFlow flow) {
    count(flow);
    owners_.add(key, flow.owner);
    return flows_.emplace(key, std::move(flow)).first;
}

TrackedFlows::iterator TrackedFlows::replace(const FlowKey& key, TrackedFlow flow) {
    if (auto found = flows_.find(key); found != flows_.end()) forget(found);
    return add(key, std::move(flow));
}

void TrackedFlows::forget(iterator it) {
    uncount(it->second);
    owners_.remove(it->first);
    // Comes last, as the key and the flow used above live in the erased entry.
    flows_.erase(it);
}

std::optional<FlowKey> TrackedFlows::makesRoom(const FlowOwner& newcomer) const {
    return owners_.oldestOfLargest(newcomer, [this](const FlowKey& key) { return flows_.at(key).held.empty(); });
}

void TrackedFlows::count(const TrackedFlow& flow) {
    const auto bytes = flow.storedBytes();
    heldBytes_ += bytes;
    // An owner without bytes gets no entry; uncount() relies on this when it uses the entry it
    // finds unchecked.
    if (bytes > 0) bytesByOwner_[flow.owner] += bytes;
}

void TrackedFlows::uncount(const TrackedFlow& flow) {
    const auto bytes = flow.storedBytes();
    heldBytes_ -= bytes;
    if (bytes == 0) return;
    auto found = bytesByOwner_.find(flow.owner);
    if ((found->second -= bytes) == 0) bytesByOwner_.erase(found);
}

std::optional<FlowKey> TrackedFlows::givesUpBytes(const FlowOwner& newcomer) const {
    // Looked for only past the bound, so the walk over the owners is paid
    // only by a flood.
    const std::pair<const FlowOwner, std::size_t>* most = nullptr;
    for (const auto& entry : bytesByOwner_)
        if (!most || entry.second > most->second) most = &entry;
    if (!most || most->first == newcomer) return std::nullopt;
    // If the largest owner keeps 500 bytes, a newcomer with 500 gets none, and one with 300 gets
    // that owner's oldest suitable flow.
    auto own = bytesByOwner_.find(newcomer);
    if (own != bytesByOwner_.end() && own->second >= most->second) return std::nullopt;
    return owners_.oldestOf(most->first, [this](const FlowKey& key) {
        const auto& flow = flows_.at(key);
        return flow.held.empty() && flow.storedBytes() > 0;
    });
}

void TrackedFlows::forgetIdle(MonotonicTime now) {
    if (now < nextIdleSweep_) return;
    nextIdleSweep_ = now + std::min<MonotonicTime::duration>(idleSweepInterval, idleMemory_);
    for (auto it = flows_.begin(); it != flows_.end();) {
        // Taken first, because forgetting the flow invalidates its own iterator.
        auto next = std::next(it);
        if (it->second.held.empty() && it->second.lastSeen + idleMemory_ <= now) forget(it);
        it = next;
    }
}

}  // namespace kestrand
