#pragma once
// Where the flow table's connections start (FlowTable):
//   - A TCP connection starts at its SYN (a SYN without ACK), and its bytes
//     from the byte after the SYN's number. A SYN with another number over
//     the address pair of a tracked or decided flow is a new connection,
//     however soon it comes: the old one's name, bytes and decision are
//     forgotten. (A SYN that connection tracking takes for one of an
//     established connection never gets here: the ruleset gives it the
//     sign that the server has answered, and FlowTable lets it pass
//     starting nothing.) The same SYN again goes on with its tracked flow, or
//     keeps a drop, never an allow (a routed host chooses its numbers).
//   - A segment belongs to the connection of a tracked or decided flow
//     while it lies within the one bound of that flow's first byte
//     (FollowBounds); data further off is placed by no connection whose
//     start the table saw (FlowTable takes it for "start unknown").
//   - A connection whose start the filter never saw (open when it started)
//     is kept without a sure name, "start unknown", so that any block
//     reaches it.
// Pure; one thread uses it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "filter/ClockReading.h"
#include "filter/FollowBounds.h"
#include "filter/linux/ConnectionNames.h"
#include "filter/linux/ConnectionTracking.h"
#include "filter/linux/DecidedFlows.h"
#include "filter/linux/FlowKey.h"
#include "filter/linux/FlowMarks.h"
#include "filter/linux/IpPacket.h"
#include "filter/linux/RoomPolicy.h"
#include "filter/linux/TrackedFlows.h"

namespace kestrand {

class ConnectionStarts {
public:
    // What a SYN finds over its address pair.
    struct Syn {
        enum class Kind {
            trackedAgain,  // the same SYN as the tracked flow's: it goes on with it
            droppedAgain,  // the same SYN as a dropped flow's: the drop stands
            fresh,         // a new connection, read afresh
        };
        Kind kind = Kind::fresh;
        // trackedAgain: the flow; fresh: an earlier connection's tracked
        // flow, to be given up.
        std::optional<TrackedFlows::iterator> tracked;
        // droppedAgain: the drop.
        DecidedFlows::Decided decided;
    };

    // Where a segment of a tracked or decided flow can lie from its first
    // byte; anything further belongs to another connection.
    static constexpr std::uint32_t sameConnectionAhead = FollowBounds::sameConnectionAhead;
    static constexpr std::uint32_t sameConnectionBehind = FollowBounds::sameConnectionBehind;

    ConnectionStarts(TrackedFlows& tracked, DecidedFlows& decided, ConnectionNames& names, RoomPolicy& room,
                     FlowMarks marks);

    static bool opens(const IpPacket& packet) { return packet.syn && !packet.ack; }
    static bool sameConnection(std::uint32_t sequence, std::uint32_t first) {
        return sequence - first <= sameConnectionAhead || first - sequence <= sameConnectionBehind;
    }
    // The first byte of the connection that `syn` opens.
    static std::uint32_t firstByte(const IpPacket& syn) { return syn.sequence + 1; }

    // A SYN over its address pair: the name kept for the pair goes, and so
    // does a decision that it does not keep (see above).
    Syn ofSyn(const IpPacket& syn);
    // The connections open when the filter starts: each TCP one and each
    // UDP one to 443 that bears the "allowed" decision or none is kept
    // without a sure name. Returns how many it keeps.
    std::size_t keepOpenConnections(const std::vector<ConnectionTracking::Live>& live, ClockReading now);

private:
    TrackedFlows& tracked_;
    DecidedFlows& decided_;
    ConnectionNames& names_;
    RoomPolicy& room_;
    FlowMarks marks_;
};

}  // namespace kestrand
