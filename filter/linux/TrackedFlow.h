#pragma once
// One TCP flow whose first bytes are being read (FlowTable): what it kept
// so far and what its reading has found. Plain data; TrackedFlows holds them.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "filter/ClockReading.h"
#include "filter/linux/AnswerWatch.h"
#include "filter/linux/FlowOwner.h"
#include "filter/linux/QueuedFlow.h"
#include "filter/linux/ServerReset.h"
#include "filter/linux/TcpReassembly.h"

namespace kestrand {

struct TrackedFlow {
    // A queued packet held back with the flow's decision.
    struct Held {
        std::uint32_t id;
        std::uint32_t mark;
    };

    std::shared_ptr<QueuedFlow> flow;
    // Whom it counts against when the table is full.
    FlowOwner owner;
    // The sequence number of the flow's first byte.
    std::uint32_t firstSequence = 0;
    std::optional<TcpReassembly> reassembly;
    // Bytes a SYN carried that no later segment has sent again: the
    // server may have thrown them away.
    std::size_t unconfirmedSynBytes = 0;
    // Its bytes were not read as its server reads them (urgent data, two
    // copies that differ, or no room to keep them while nothing was
    // blocked): what they announce is no sure name.
    bool readOtherwise = false;
    // Only the deciding segment of a drop and what follows it, while
    // the drop waits for its source.
    std::vector<Held> held;
    MonotonicTime lastSeen;
    // Dropped, waiting for the source lookup until then.
    std::optional<MonotonicTime> dropWhenFoundOr;
    // What closes the server's end once the drop goes out.
    std::optional<ServerReset> serverReset;
    // Bytes to let go unread before the next reading starts: the rest
    // of a request judged already, its body.
    std::uint64_t unreadAhead = 0;
    // The reading has moved past a hello or a request already; what
    // follows is read as what follows one.
    bool movedOn = false;
    // The host its readings announced so far (empty: several).
    std::optional<std::string> announced;
    // The reading has moved past the flow's first bytes, and they were a
    // whole TLS hello (one that may get a HelloRetryRequest).
    bool afterFirstTlsHello = false;
    // The server's answer, watched for a ServerHello since the flow was
    // let through with the "watching" mark (FlowMarks).
    std::optional<AnswerWatch> answer;

    // Bytes of it kept in memory.
    std::size_t storedBytes() const { return reassembly ? reassembly->storedBytes() : 0; }
};

}  // namespace kestrand
