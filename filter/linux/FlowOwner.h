#pragma once
// Whom a flow is counted against when a bound of the flow table is
// shared out (RoomPolicy): the account of the local program that opened
// it, or, for a flow this machine forwards (no local socket), the network
// interface its packets came in through. A routed host chooses its source
// addresses freely but not the interface it is attached to, so however
// many addresses it makes up it stays one owner, and fills only its own
// share; so does one account. Hosts behind one interface (a bridge of
// containers or virtual machines) share its room.

#include <compare>
#include <cstddef>
#include <cstdint>

#include "filter/linux/QueuedPacket.h"

namespace kestrand {

struct FlowOwner {
    enum class Kind : std::uint8_t {
        // Neither an account nor an interface: see of().
        thisMachine,
        // `id` is the uid of the local socket that sent it.
        account,
        // `id` is the index of the interface a forwarded flow came in through.
        interface,
    };

    Kind kind = Kind::thisMachine;
    std::uint32_t id = 0;

    // The packet's account when it carries one, else the interface it
    // came in through, else this machine.
    static FlowOwner of(const QueuedPacket& packet);

    friend auto operator<=>(const FlowOwner&, const FlowOwner&) = default;
    friend bool operator==(const FlowOwner&, const FlowOwner&) = default;
};

struct FlowOwnerHash {
    std::size_t operator()(const FlowOwner& owner) const noexcept;
};

}  // namespace kestrand
