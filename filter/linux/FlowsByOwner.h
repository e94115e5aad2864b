#pragma once
// The flows of a bounded table sorted by owner (FlowOwner), oldest first,
// with the owners ranked by how many they hold: past the bound, room is
// made from the owner that holds the most, so no account or routed host
// can push out another's flows by opening many of its own. Pure; one
// thread uses it.

#include <cstddef>
#include <list>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>

#include "filter/linux/FlowKey.h"
#include "filter/linux/FlowOwner.h"

namespace kestrand {

class FlowsByOwner {
public:
    // Adds the flow as its owner's youngest; one already there moves.
    void add(const FlowKey& key, const FlowOwner& owner);
    void remove(const FlowKey& key);
    std::size_t size() const { return owners_.size(); }
    // How many flows `owner` holds.
    std::size_t heldBy(const FlowOwner& owner) const;

    // The oldest flow that `eligible` takes, of the owner that holds the
    // most (of the next one down when none of its flows is taken);
    // nothing when no flow is. `first` (the owner of the flow that wants
    // the room) goes first when it holds as many as the most.
    template <class Eligible>
    std::optional<FlowKey> oldestOfLargest(const FlowOwner& first, Eligible&& eligible) const {
        if (ranking_.empty()) return std::nullopt;
        if (heldBy(first) == ranking_.rbegin()->first) {
            if (auto key = oldestOf(first, eligible)) return key;
        }
        for (auto rank = ranking_.rbegin(); rank != ranking_.rend(); ++rank) {
            if (auto key = oldestOf(rank->second, eligible)) return key;
        }
        return std::nullopt;
    }

    // The oldest flow of `owner` that `eligible` takes.
    template <class Eligible>
    std::optional<FlowKey> oldestOf(const FlowOwner& owner, Eligible&& eligible) const {
        auto order = byOwner_.find(owner);
        if (order == byOwner_.end()) return std::nullopt;
        for (const auto& key : order->second)
            if (eligible(key)) return key;
        return std::nullopt;
    }

private:
    using Order = std::list<FlowKey>;
    struct Entry {
        FlowOwner owner;
        Order::iterator at;
    };

    void rerank(const FlowOwner& owner, std::size_t before, std::size_t after);

    std::unordered_map<FlowKey, Entry, FlowKeyHash> owners_;
    std::unordered_map<FlowOwner, Order, FlowOwnerHash> byOwner_;
    // (count, owner), so the last one holds the most.
    std::set<std::pair<std::size_t, FlowOwner>> ranking_;
};

}  // namespace kestrand
