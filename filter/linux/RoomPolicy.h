#pragma once
// How the flow table's bounds make room (FlowTable), so that one owner's
// flows never take another's room and no bound lets a flow through:
//   - The table of flows being read is full: the oldest flow of the owner
//     (FlowOwner: the account, or the interface a forwarded flow came
//     in through) that holds the most makes room for the newcomer's
//     (TrackedFlows).
//   - The bytes kept by all flows are past their bound while anything is
//     blocked: the owner that keeps the most, if another than the one
//     whose segment took them there, gives up its oldest flows until they
//     are not.
//   - A flow that makes room is read no further: it is kept without a
//     sure name, and closed while anything is blocked (what it sends next
//     could name a blocked host).
//   - The table of names of connections let through is full: the oldest
//     of the owner that holds the most is closed, since a later block
//     could no longer reach it.
// Closed connections are remembered dropped and handed out to be closed
// through their saved decision (takeConnectionsToClose). Pure apart from
// the provider's log; one thread uses it.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "filter/ClockReading.h"
#include "filter/FilterDataProvider.h"
#include "filter/linux/ConnectionNames.h"
#include "filter/linux/DecidedFlows.h"
#include "filter/linux/FlowKey.h"
#include "filter/linux/FlowOwner.h"
#include "filter/linux/TrackedFlows.h"

namespace kestrand {

class RoomPolicy {
public:
    // `closedOverLimit` counts the flows closed for room.
    RoomPolicy(const FilterDataProvider& provider, TrackedFlows& tracked, DecidedFlows& decided,
               ConnectionNames& names, std::uint64_t& closedOverLimit);

    // The table of flows being read is full: room for one of `newcomer`'s
    // (none made when every flow holds a packet).
    void makeRoom(const FlowOwner& newcomer, ClockReading now);
    // A segment of `owner`'s took the kept bytes where they are: past
    // their bound while anything is blocked, another owner's flows give
    // them up first.
    void makeByteRoom(const FlowOwner& owner, ClockReading now);
    // Keeps the name of a connection let through (empty: no sure name);
    // one that the table of names had to let go is closed.
    void keepName(const FlowKey& key, std::string name, const FlowOwner& owner, MonotonicTime now);

    // Connections to close through their saved decision.
    std::vector<FlowKey> takeConnectionsToClose() { return std::exchange(toClose_, {}); }

private:
    void readNoFurther(const FlowKey& key, ClockReading now);

    const FilterDataProvider& provider_;
    TrackedFlows& tracked_;
    DecidedFlows& decided_;
    ConnectionNames& names_;
    std::uint64_t& closedOverLimit_;
    std::vector<FlowKey> toClose_;
};

}  // namespace kestrand
