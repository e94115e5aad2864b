#include "filter/linux/FlowsByOwner.h"

#include <utility>

namespace kestrand {

void FlowsByOwner::add(const FlowKey& key, const FlowOwner& owner) {
    remove(key);
    auto& order = byOwner_[owner];
    order.push_back(key);
    owners_.emplace(key, Entry{owner, std::prev(order.end())});
    rerank(owner, order.size() - 1, order.size());
}

void FlowsByOwner::remove(const FlowKey& key) {
    auto found = owners_.find(key);
    if (found == owners_.end()) return;
    const FlowOwner owner = found->second.owner;
    auto order = byOwner_.find(owner);
    order->second.erase(found->second.at);
    owners_.erase(found);
    const std::size_t left = order->second.size();
    rerank(owner, left + 1, left);
    if (left == 0) byOwner_.erase(order);
}

std::size_t FlowsByOwner::heldBy(const FlowOwner& owner) const {
    auto order = byOwner_.find(owner);
    return order == byOwner_.end() ? 0 : order->second.size();
}

void FlowsByOwner::rerank(const FlowOwner& owner, std::size_t before, std::size_t after) {
    // The owner's entry moves to its new count in its own node: every flow
    // that comes or goes reranks its owner, and this allocates nothing.
    auto node = before > 0 ? ranking_.extract({before, owner}) : decltype(ranking_)::node_type{};
    if (after == 0) return;
    if (node.empty()) {
        ranking_.emplace(after, owner);
        return;
    }
    node.value().first = after;
    ranking_.insert(std::move(node));
}

}  // namespace kestrand
