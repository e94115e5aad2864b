#include "filter/linux/ConnectionStarts.h"

namespace kestrand {

namespace {

constexpr std::uint16_t httpsPort = 443;

}  // namespace

ConnectionStarts::ConnectionStarts(TrackedFlows& tracked, DecidedFlows& decided, ConnectionNames& names,
                                   RoomPolicy& room, FlowMarks marks)
    : tracked_(tracked), decided_(decided), names_(names), room_(room), marks_(marks) {}

ConnectionStarts::Syn ConnectionStarts::ofSyn(const IpPacket& syn) {
    // A new connection over the address pair: the old one is gone.
    names_.forget(syn.key);
    const std::uint32_t first = firstByte(syn);
    Syn found;
    if (auto it = tracked_.find(syn.key); it != tracked_.end()) {
        found.tracked = it;
        // The same SYN again.
        if (it->second.firstSequence == first) {
            found.kind = Syn::Kind::trackedAgain;
            return found;
        }
        // A new connection over the same address pair: the old one is
        // dead, and its bytes must not decide the new one's mark.
    }
    if (auto d = decided_.find(syn.key); d != decided_.end()) {
        // The same SYN again keeps a drop. An allowed connection is
        // never taken over by a SYN: a host may open a new connection
        // with the old one's number, and it is read afresh.
        if (d->second.firstSequence == first && d->second.dropped) {
            found.kind = Syn::Kind::droppedAgain;
            found.decided = d->second;
            return found;
        }
        decided_.erase(d);
    }
    return found;
}

std::size_t ConnectionStarts::keepOpenConnections(const std::vector<ConnectionTracking::Live>& live,
                                                  ClockReading now) {
    std::size_t kept = 0;
    for (const auto& connection : live) {
        const auto decision = connection.mark & marks_.decisionBits();
        if (decision != 0 && decision != marks_.allowedValue()) continue;  // dropped: the ruleset rejects it
        const auto& key = connection.key;
        const bool read =
            key.protocol == IpPacket::tcp || (key.protocol == IpPacket::udp && key.remotePort == httpsPort);
        if (!read || names_.find(key)) continue;
        // Neither its account nor its interface is known now (connection
        // tracking keeps neither): it counts against this machine's own
        // share, never against an account's or a routed host's, and its
        // source address would let a routed host's connections open at
        // the start count as many owners.
        room_.keepName(key, {}, FlowOwner{}, now.monotonic);
        ++kept;
    }
    return kept;
}

}  // namespace kestrand
