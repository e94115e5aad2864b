/*
 * Keeps verdicts in a hash map and, beside it, a queue of times and keys in the order they were
 * remembered, so that age and count limits both work from the queue's front.
 */
#include "filter/linux/DecidedFlows.h"

namespace kestrand {

DecidedFlows::DecidedFlows(std::size_t capacity, std::chrono::milliseconds memory)
    : capacity_(capacity), memory_(memory) {}

void DecidedFlows::remember(const FlowKey& key, std::optional<std::uint32_t> firstSequence, bool dropped,
                            MonotonicTime now) {
    decided_[key] = Decided{dropped, firstSequence, now};
    order_.emplace_back(now, key);
    while (decided_.size() > capacity_ && !order_.empty()) forgetOldest();
}

void DecidedFlows::forgetOld(MonotonicTime now) {
    while (!order_.empty() && order_.front().first + memory_ <= now) forgetOldest();
}

void DecidedFlows::forgetOldest() {
    // Copied, not bound by reference: pop_front destroys the entry before its key is looked up.
    auto [at, key] = order_.front();
    order_.pop_front();
    // A key decided again since has a later entry of its own.
    if (auto found = decided_.find(key); found != decided_.end() && found->second.at == at) decided_.erase(found);
}

}  // namespace kestrand
