#pragma once
// The names of the connections that the filter let through, so that a
// later block reaches them too: a keep-alive or pooled connection opened
// before a block would otherwise go on serving the blocked name. Kept for
// every judged connection, also while nothing is blocked (then every flow
// passes, and its name is all that is left of it). A UDP flow to port 443
// has no readable name; it is kept with an empty one, since a block of
// anything at all closes it. So is a TCP flow whose bytes the filter
// could not read as its server reads them.
//
// Bounded: when the table is full, the connection remembered longest ago
// by the owner (account, or interface a forwarded flow came in through)
// that holds the most names makes room, and remember() hands it back so
// that the caller can close it (a connection the filter no longer knows
// the name of could otherwise outlive any block). So an account, or a
// routed host however many addresses it makes up, that opens many
// connections only ever pushes out its own. A connection is
// forgotten when it ends, or when it is dropped. Pure; one thread uses it.

#include <cstddef>
#include <list>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "filter/linux/FlowKey.h"
#include "filter/linux/FlowOwner.h"
#include "filter/linux/FlowsByOwner.h"

namespace kestrand {

class ConnectionNames {
public:
    explicit ConnectionNames(std::size_t capacity);

    // Remembers the connection's name (a new name replaces the old and
    // makes it the youngest). When that takes the table past its bound,
    // the oldest connection of the owner that holds the most is forgotten
    // and returned.
    std::optional<FlowKey> remember(const FlowKey& key, std::string name, const FlowOwner& owner = {});
    void forget(const FlowKey& key);
    // Null for a connection not in the table.
    const std::string* find(const FlowKey& key) const;

    std::size_t size() const { return index_.size(); }
    std::size_t capacity() const { return capacity_; }

    // Every connection with its name, oldest first.
    template <class Visit>
    void forEach(Visit&& visit) const {
        for (const auto& [key, name] : order_) visit(key, name);
    }

private:
    using Order = std::list<std::pair<FlowKey, std::string>>;

    std::size_t capacity_;
    Order order_;
    std::unordered_map<FlowKey, Order::iterator, FlowKeyHash> index_;
    FlowsByOwner owners_;
};

}  // namespace kestrand
