/*
 * Names sit in a list, least recently remembered first, with an index from key to list entry. A
 * separate record by owner picks which flow to drop past the capacity, and remember() returns that
 * key. Reading a name does not renew its place.
 */
#include "filter/linux/ConnectionNames.h"

#include <algorithm>

namespace kestrand {

// At least 1: with 0 the newcomer would be alone, leaving nothing to evict.
ConnectionNames::ConnectionNames(std::size_t capacity) : capacity_(std::max<std::size_t>(capacity, 1)) {}

std::optional<FlowKey> ConnectionNames::remember(const FlowKey& key, std::string name, const FlowOwner& owner) {
    owners_.add(key, owner);
    if (auto found = index_.find(key); found != index_.end()) {
        found->second->second = std::move(name);
        // Splicing keeps the iterator in index_ valid.
        order_.splice(order_.end(), order_, found->second);
        return std::nullopt;
    }
    order_.emplace_back(key, std::move(name));
    index_.emplace(key, std::prev(order_.end()));
    if (index_.size() <= capacity_) return std::nullopt;
    // Never the newcomer: it would be closed as soon as let through.
    auto evicted = owners_.oldestOfLargest(owner, [&](const FlowKey& other) { return other != key; });
    forget(*evicted);
    return evicted;
}

void ConnectionNames::forget(const FlowKey& key) {
    owners_.remove(key);
    auto found = index_.find(key);
    if (found == index_.end()) return;
    order_.erase(found->second);
    index_.erase(found);
}

const std::string* ConnectionNames::find(const FlowKey& key) const {
    auto found = index_.find(key);
    return found == index_.end() ? nullptr : &found->second->second;
}

}  // namespace kestrand
