#include "filter/linux/FlowOwner.h"

namespace kestrand {

FlowOwner FlowOwner::of(const QueuedPacket& packet) {
    if (packet.uid) return {Kind::account, *packet.uid};
    if (packet.inInterface) return {Kind::interface, *packet.inInterface};
    // The kernel names the incoming interface of every packet it forwards,
    // so this one left this machine without a socket the queue could name
    // (a reply of the kernel's own, a socket its program has closed).
    // Such packets share one owner of their own: never a routed host,
    // which cannot make its packets lose their interface, and never an
    // account's share, which a packet without an account must not take
    // room from. (Their source address would be no better: it is one of
    // this machine's own, shared by every account.)
    return {};
}

std::size_t FlowOwnerHash::operator()(const FlowOwner& owner) const noexcept {
    // One word and a multiply: owners are hashed several times for every
    // packet that changes what its flow keeps.
    std::uint64_t hash = (std::uint64_t{static_cast<std::uint8_t>(owner.kind)} << 32 | owner.id) *
                         0x9e3779b97f4a7c15ull;
    return static_cast<std::size_t>(hash ^ hash >> 29);
}

}  // namespace kestrand
