#pragma once
// The packet-level side of the verdicts: it turns queued packets into
// flows for FilterDataProvider and its answers into packet verdicts.
//
//   - The first packet of a TCP connection is its SYN: the provider
//     decides on the new flow. Allow and drop are final and travel as the
//     packet's mark; "show me n bytes" makes the flow tracked.
//   - A tracked flow's data packets are held (no verdict yet) and their
//     payload reassembled by sequence number from the first byte; each time
//     the run of bytes grows the provider looks at it again, until it
//     allows or drops. Then the held packets are released with that mark,
//     or the first one goes on with the "dropped" mark (the ruleset rejects
//     it with a reset) and the rest are dropped.
//   - A hold has a deadline (1.5 s from its first held packet) after which
//     the flow is allowed: a client that sends a little and then waits for
//     the server must not hang.
//   - Packets without data (the handshake's ACK, window updates) pass at
//     once without a decision; a retransmission that adds nothing to the
//     held bytes is dropped, its first copy is still held. A reset, or a
//     new SYN over the same address pair, ends a held flow: its held
//     packets are dropped and nothing is decided for the pair.
//   - UDP is decided on its first packet. A TCP flow met in the middle
//     (its SYN came before the filter) is decided without its first bytes.
//   - Decisions are remembered for a few seconds, so packets that were
//     queued before the connection's mark changed get the same verdict.
//   - A drop by name looks up the flow's program (QueuedFlow) and waits
//     for it, a short while at most, with its packets held: the program is
//     alive until it gets its reset, so the drop report can name it.
//     Allowed flows never cost a lookup.
//
// Memory is bounded per flow (bytes kept and packets held) and in total;
// past a bound the flow is allowed. Pure apart from the provider's log and
// reports: no I/O, the clock comes in as an argument. One thread uses it.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "filter/ClockReading.h"
#include "filter/FilterDataProvider.h"
#include "filter/FlowVerdict.h"
#include "filter/TlsServerName.h"
#include "filter/linux/FlowKey.h"
#include "filter/linux/FlowMarks.h"
#include "filter/linux/IpPacket.h"
#include "filter/linux/PacketVerdict.h"
#include "filter/linux/QueuedFlow.h"
#include "filter/linux/QueuedPacket.h"
#include "filter/linux/SourceFinder.h"
#include "filter/linux/TcpReassembly.h"
#include "platform/Log.h"

namespace kestrand {

struct FlowTableLimits {
    // The most bytes the readers ask for: one whole TLS record.
    std::size_t peekCapacity = tlsLargestRecord;
    // Enough for a whole record in segments of the smallest MSS (88 bytes).
    std::size_t heldPacketsPerFlow = 256;
    std::size_t heldBytesTotal = std::size_t{16} * 1024 * 1024;
    std::size_t trackedFlows = 16384;
    std::size_t decidedFlows = 16384;
    std::chrono::milliseconds holdDeadline{1500};
    std::chrono::milliseconds decidedMemory{10000};
    // A tracked flow that holds nothing and shows no packet for this long
    // is forgotten (its program went away without closing it).
    std::chrono::milliseconds idleMemory{120000};
    // How long a drop waits for its flow's program to be found.
    std::chrono::milliseconds sourceWait{250};
    // How often a waiting drop looks whether the lookup is done.
    std::chrono::milliseconds sourcePoll{5};
};

class FlowTable {
public:
    struct Counters {
        std::uint64_t packets = 0;
        std::uint64_t unreadable = 0;
        std::uint64_t heldPackets = 0;
        std::uint64_t flowsAllowed = 0;
        std::uint64_t flowsDropped = 0;
        std::uint64_t allowedAtDeadline = 0;
        std::uint64_t allowedOverLimit = 0;
    };

    FlowTable(const FilterDataProvider& provider, SourceFinder& sources, FlowMarks marks, FlowTableLimits limits = {});

    // Appends the verdicts that this packet settles (none while it is held).
    void handle(const QueuedPacket& packet, ClockReading now, std::vector<PacketVerdict>& out);
    // Allows the flows whose hold deadline has passed, forgets old memory.
    void expire(ClockReading now, std::vector<PacketVerdict>& out);
    // Releases every held packet as allowed (the filter stops).
    void releaseAll(ClockReading now, std::vector<PacketVerdict>& out);
    // When expire() has work next; none when no packet is held.
    std::optional<MonotonicTime> nextDeadline(MonotonicTime now) const;

    const Counters& counters() const { return counters_; }
    std::size_t trackedCount() const { return tracked_.size(); }
    std::size_t heldBytes() const { return heldBytes_; }

private:
    struct Held {
        std::uint32_t id;
        std::uint32_t mark;
    };
    struct Tracked {
        std::shared_ptr<QueuedFlow> flow;
        std::uint32_t initialSequence = 0;
        std::optional<TcpReassembly> reassembly;
        std::vector<Held> held;
        std::optional<MonotonicTime> deadline;
        MonotonicTime lastSeen;
        // Dropped, waiting for the source lookup until then.
        std::optional<MonotonicTime> dropWhenFoundOr;
    };
    struct Decided {
        bool dropped = false;
        std::optional<std::uint32_t> initialSequence;
        MonotonicTime at;
    };
    using TrackedMap = std::unordered_map<FlowKey, Tracked, FlowKeyHash>;

    void handleTcp(const IpPacket& packet, const QueuedPacket& queued, ClockReading now,
                   std::vector<PacketVerdict>& out);
    void openFlow(const IpPacket& packet, const QueuedPacket& queued, ClockReading now,
                  std::vector<PacketVerdict>& out);
    void decideAtOnce(const IpPacket& packet, const QueuedPacket& queued, ClockReading now,
                      std::vector<PacketVerdict>& out);
    void onTrackedPacket(TrackedMap::iterator it, const IpPacket& packet, const QueuedPacket& queued,
                         ClockReading now, std::vector<PacketVerdict>& out);
    void onData(TrackedMap::iterator it, const IpPacket& packet, const QueuedPacket& queued, ClockReading now,
                std::vector<PacketVerdict>& out);
    FlowVerdict askOutbound(Tracked& tracked, ClockReading now) const;
    // What a flow that ends undecided gets: allow, unless it was dropped
    // and only waits for its source.
    static FlowVerdict pendingVerdict(const Tracked& tracked);
    // Forgets a flow whose connection is gone, dropping what it held.
    void abandon(TrackedMap::iterator it, std::vector<PacketVerdict>& out);
    void settle(TrackedMap::iterator it, FlowVerdict verdict, MonotonicTime now, std::vector<PacketVerdict>& out);
    void finish(TrackedMap::iterator it, FlowVerdict verdict, MonotonicTime now, std::vector<PacketVerdict>& out);
    void finishFoundDrops(MonotonicTime now, std::vector<PacketVerdict>& out);
    void remember(const FlowKey& key, std::optional<std::uint32_t> initialSequence, bool dropped, MonotonicTime now);
    void reapply(const Decided& decided, const QueuedPacket& queued, std::vector<PacketVerdict>& out) const;
    bool makeRoomForFlow();
    void forgetOld(MonotonicTime now);
    void noteUnreadable(std::string_view reason, MonotonicTime now);

    const FilterDataProvider& provider_;
    SourceFinder& sources_;
    FlowMarks marks_;
    FlowTableLimits limits_;
    Log log_{"filter"};

    TrackedMap tracked_;
    std::unordered_map<FlowKey, Decided, FlowKeyHash> decided_;
    // Deadlines in the order they were set, which is their time order.
    std::deque<std::pair<MonotonicTime, FlowKey>> deadlines_;
    std::deque<std::pair<MonotonicTime, FlowKey>> decidedOrder_;
    std::vector<FlowKey> waitingDrops_;
    std::size_t heldBytes_ = 0;
    MonotonicTime nextIdleSweep_{};
    Counters counters_;
    std::uint64_t unreadableSinceLog_ = 0;
    std::optional<MonotonicTime> lastUnreadableLog_;
};

}  // namespace kestrand
