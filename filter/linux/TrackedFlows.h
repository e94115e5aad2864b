#pragma once
// The TCP flows being read, and the memory they take: the count of flows
// and the bytes they keep, all together, against their bounds, and the
// flows forgotten when they stay quiet too long. When the table is full,
// the one to make room is the oldest of the owner (account, or interface
// a forwarded flow came in through) that holds the most. Pure; one thread
// uses it.

#include <chrono>
#include <cstddef>
#include <optional>
#include <unordered_map>

#include "filter/ClockReading.h"
#include "filter/linux/FlowKey.h"
#include "filter/linux/FlowsByOwner.h"
#include "filter/linux/TrackedFlow.h"

namespace kestrand {

class TrackedFlows {
public:
    using Map = std::unordered_map<FlowKey, TrackedFlow, FlowKeyHash>;
    using iterator = Map::iterator;

    // `idleMemory`: a flow that holds no packet and shows none for this
    // long is forgotten (its program went away without closing it).
    TrackedFlows(std::size_t capacity, std::size_t heldBytesTotal, std::chrono::milliseconds idleMemory);

    iterator find(const FlowKey& key) { return flows_.find(key); }
    iterator begin() { return flows_.begin(); }
    iterator end() { return flows_.end(); }
    bool empty() const { return flows_.empty(); }
    std::size_t size() const { return flows_.size(); }
    // No room for another flow.
    bool full() const { return flows_.size() >= capacity_; }

    iterator add(const FlowKey& key, TrackedFlow flow);
    // Takes the place of any flow over the same key.
    iterator replace(const FlowKey& key, TrackedFlow flow);
    void forget(iterator it);
    // The flow that makes room for one of `newcomer`'s when the table is
    // full: the oldest of the owner that holds the most (the newcomer's
    // own when it holds as many), among those that hold no packet (a drop
    // that waits for its source ends soon on its own).
    std::optional<FlowKey> makesRoom(const FlowOwner& newcomer) const;

    // Runs `change` on the flow and counts the bytes it then keeps.
    template <class Change>
    decltype(auto) changeBytes(TrackedFlow& flow, Change&& change) {
        uncount(flow);
        struct Recount {
            TrackedFlows& flows;
            TrackedFlow& flow;
            ~Recount() { flows.count(flow); }
        } recount{*this, flow};
        return change();
    }
    std::size_t heldBytes() const { return heldBytes_; }
    // The flow that gives up its kept bytes when they are past their
    // bound: the oldest that keeps any (and holds no packet) of the owner
    // that keeps the most, unless that is `newcomer` or keeps no more
    // than it (then none: the newcomer's own flow is judged on what it has).
    std::optional<FlowKey> givesUpBytes(const FlowOwner& newcomer) const;
    // The bytes kept, all flows together, are past their bound.
    bool pastHeldBytes() const { return heldBytes_ > heldBytesTotal_; }

    // Forgets the quiet flows, at most every few seconds.
    void forgetIdle(MonotonicTime now);

private:
    void count(const TrackedFlow& flow);
    void uncount(const TrackedFlow& flow);

    std::size_t capacity_;
    std::size_t heldBytesTotal_;
    std::chrono::milliseconds idleMemory_;
    Map flows_;
    FlowsByOwner owners_;
    std::size_t heldBytes_ = 0;
    std::unordered_map<FlowOwner, std::size_t, FlowOwnerHash> bytesByOwner_;
    MonotonicTime nextIdleSweep_{};
};

}  // namespace kestrand
