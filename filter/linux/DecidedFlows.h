#pragma once
// The flows decided lately, remembered for a few seconds so that packets
// queued before their connection's mark changed get the same verdict.
// Bounded in count: past it the oldest decision goes. Pure; one thread
// uses it.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <unordered_map>
#include <utility>

#include "filter/ClockReading.h"
#include "filter/linux/FlowKey.h"

namespace kestrand {

class DecidedFlows {
public:
    struct Decided {
        bool dropped = false;
        // Where the flow's bytes start; none when unknown.
        std::optional<std::uint32_t> firstSequence;
        MonotonicTime at;
    };
    using iterator = std::unordered_map<FlowKey, Decided, FlowKeyHash>::iterator;

    DecidedFlows(std::size_t capacity, std::chrono::milliseconds memory);

    void remember(const FlowKey& key, std::optional<std::uint32_t> firstSequence, bool dropped, MonotonicTime now);
    iterator find(const FlowKey& key) { return decided_.find(key); }
    iterator end() { return decided_.end(); }
    void erase(iterator it) { decided_.erase(it); }
    // Forgets the decisions older than the memory.
    void forgetOld(MonotonicTime now);

private:
    void forgetOldest();

    std::size_t capacity_;
    std::chrono::milliseconds memory_;
    std::unordered_map<FlowKey, Decided, FlowKeyHash> decided_;
    std::deque<std::pair<MonotonicTime, FlowKey>> order_;
};

}  // namespace kestrand
