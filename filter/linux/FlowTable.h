#pragma once
// The packet-level side of the verdicts: it turns queued packets into
// flows for FilterDataProvider and its answers into packet verdicts. The
// rest lives beside it: where a connection starts and which segments are
// its own (ConnectionStarts), where a flow's reading stands (FlowState),
// how the bounds make room (RoomPolicy), and the watch on a server's
// answer (WatchedAnswers, AnswerWatch).
//
//   - Every connection starts with its SYN, and the ruleset queues every
//     SYN (other segments without data, pure ACKs, stay out): one way in,
//     so the table meets a connection's packets in the order the kernel
//     queued them. The provider decides on the new flow there, and "show
//     me n bytes" makes the flow tracked from the byte after the SYN's
//     number.
//   - Data on a SYN is kept as the flow's first bytes, but the server
//     throws it away unless the client holds a valid Fast Open cookie, and
//     the client then sends it again. So it may make a flow dropped, never
//     allowed: an allow waits until a later segment has sent those bytes
//     again; other bytes in their place drop the flow (below).
//   - The peek never stalls a client: a data segment that does not yet
//     complete what the reader asks for goes on at once, undecided, and
//     only a copy of its bytes stays, reassembled by sequence number from
//     the first byte. Only the segment that completes the read carries the
//     decision: allowed, it goes on with the allowed mark; dropped, it goes
//     on with the "dropped" mark (the ruleset rejects it with a reset), so
//     the server never sees the whole first request. Nothing waits on a
//     deadline.
//   - A rejected TCP segment also closes the server's end: the table
//     hands out a ServerReset with the sequence number the server waits
//     for (the end of the bytes that went on before, which reached it in
//     order), to be sent once the verdict is out. Only when the packet's
//     mark says that the kernel's connection tracking has seen both
//     directions of the connection (FlowMarks::serverAnswered): a host that
//     this machine routes could otherwise make the filter send a reset from
//     any address, with ports and numbers of its choosing, for one made-up
//     segment. One that makes up the answer too gets a reset it could have
//     sent itself (FlowMarks). A SYN has none: its server never saw the
//     connection.
//   - The stream is read as the server's stack keeps it. Where two copies
//     of the same bytes differ (overlapping segments, or data sent again
//     in place of a SYN's), the server may keep either; urgent data (URG)
//     loses its urgent byte on the server's side. While anything is
//     blocked, an undecided flow that shows either is dropped; one let
//     through while nothing is blocked keeps no name (below).
//   - The table never starts reading a stream in its middle: data that no
//     connection seen from its SYN places (a flow forgotten while idle or
//     once its connection ended, one whose SYN passed while no filter was
//     bound, or data far from where its flow is read) is "start unknown":
//     closed (rejected, its server reset) while anything is blocked, since
//     the middle of a request reads as no protocol at all; with nothing
//     blocked it goes on, kept without a sure name.
//   - Bytes a reading judged and let go are kept a while (JudgedBytes,
//     within the flow's bound): a copy of them sent again is what the
//     server reads when the first went missing after the filter, so one
//     that differs is read otherwise (below). A flow, local or routed, is
//     let through only by its server's answer (WatchedAnswers): one that
//     acknowledges what was judged, or the ServerHello to a watched hello;
//     until then the client's bytes are held to it. So it is also while
//     nothing is blocked, since a connection once let through is not read
//     again: a block that starts before the answer still finds it held.
//     A flow is read the same whether or not anything is blocked; only
//     the set it is judged against differs, and a flow still being read
//     when a block starts is closed by the name it was read with.
//   - A flow stays undecided while its reader may still meet a name: a TLS
//     flow until its client sends a record that no second hello can be
//     (FilterDataProvider judges both hellos of a HelloRetryRequest), a
//     cleartext HTTP flow for its whole life. readOn(n) lets the judged
//     request's n bytes go (a body still to come passes unread) and reads
//     the next request from its own first byte.
//   - A reset ends nothing: a server that does not take it (its number
//     is not the next byte, or it went missing on the way) reads on, and
//     so does the table. A connection ends when connection tracking says
//     so (connectionEnded) or a SYN starts another.
//   - A TCP segment that its receiver most likely throws away never
//     decides a flow: a wrong checksum, or none of connection tracking's
//     connections (it calls the segment invalid, or does not track it, or
//     never saw the connection set up; the ruleset says so in the mark). It is read on a copy, with the
//     flow's bytes so far: what reads as a drop is rejected by its own
//     mark; anything else leaves nothing behind and, while anything is
//     blocked, is dropped if it carries data or is a SYN (a receiver may
//     take a segment that was past its window once the queue lets it go,
//     at a place the table does not follow; a sender that meant it sends
//     it again), and passes undecided otherwise. So a decoy decides
//     nothing, and a blocked request with flags the server should refuse
//     still never reaches it.
//   - UDP is decided on its first packet. DNS queries (port 53, which the
//     ruleset queues only when they may ask for HTTPS records; over TCP
//     each segment is read as a piece of a stream of messages) pass
//     undecided, unless the provider drops them: then the query alone, not
//     its connection, goes on with the "refused" mark, and the ruleset
//     rejects it at once (port unreachable; over TCP a reset at both ends)
//     and never saves that mark to the connection.
//   - Decisions are remembered for a few seconds, so packets that were
//     queued before the connection's mark changed get the same verdict.
//   - The name of every connection let through is kept (ConnectionNames),
//     also while nothing is blocked. UDP to 443 is kept without one, and
//     so is a TCP flow let through while nothing was blocked whose bytes
//     were read otherwise than its server reads them (urgent data, copies
//     that differ): any block reaches both. When another
//     set of blocked hosts comes into force, connectionsToReopen() names
//     the live connections that it blocks: their saved decision is cleared
//     (ConnectionTracking), so their next data comes to the queue again,
//     where the kept name decides and a drop closes both ends as for any
//     dropped flow. A connection is forgotten when it ends
//     (connectionEnded) or is dropped.
//   - A drop by name looks up the flow's program (QueuedFlow) and waits
//     for it, a short while at most, with the deciding segment held: the
//     program is alive until it gets its reset, so the drop report can
//     name it. Allowed flows never cost a lookup.
//
// A packet that cannot be read (cut off, lengths that do not fit) passes
// undecided: nothing of it is saved to its connection.
//
// Memory is bounded per flow (bytes kept) and in total, and so is the
// number of flows being read; a bound never lets a flow through, and one
// owner's flows never take another's room (RoomPolicy). Only when no flow
// can make room is a new flow judged on its first segment alone; one
// whose bytes pass the total is judged on what it sent so far; either is
// closed (rejected, its server reset) when that cannot decide it, and so
// is one whose allow would rest on a SYN's data that there is no room to
// wait to see again. Pure apart from the provider's log and reports: no I/O,
// the clock comes in as an argument. One thread uses it.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "filter/ClockReading.h"
#include "filter/FilterDataProvider.h"
#include "filter/FlowVerdict.h"
#include "filter/FollowBounds.h"
#include "filter/ServerNamePeek.h"
#include "filter/linux/ConnectionNames.h"
#include "filter/linux/ConnectionStarts.h"
#include "filter/linux/ConnectionTracking.h"
#include "filter/linux/DecidedFlows.h"
#include "filter/linux/FlowKey.h"
#include "filter/linux/FlowMarks.h"
#include "filter/linux/IpPacket.h"
#include "filter/linux/PacketVerdict.h"
#include "filter/linux/QueuedFlow.h"
#include "filter/linux/QueuedPacket.h"
#include "filter/linux/RoomPolicy.h"
#include "filter/linux/ServerReset.h"
#include "filter/linux/SourceFinder.h"
#include "filter/linux/StreamReader.h"
#include "filter/linux/TrackedFlows.h"
#include "filter/linux/UnreadablePacketLog.h"
#include "filter/linux/WatchedAnswers.h"

namespace kestrand {

struct FlowTableLimits {
    // The most bytes the readers ask for from a reading's start.
    std::size_t peekCapacity = FollowBounds::keptPerFlow;
    // Packets of a dropped flow held while its program is looked up.
    std::size_t heldPacketsPerFlow = 256;
    // Copies of first bytes kept for undecided flows, all flows together.
    std::size_t heldBytesTotal = FollowBounds::keptAllFlows;
    std::size_t trackedFlows = 16384;
    std::size_t decidedFlows = 16384;
    std::chrono::milliseconds decidedMemory{10000};
    // A tracked flow that holds nothing and shows no packet for this long
    // is forgotten (its program went away without closing it).
    std::chrono::milliseconds idleMemory{120000};
    // How long the bytes a flow's readings judged are kept to hold copies
    // sent again to; a copy that reaches back further counts as differing.
    std::chrono::milliseconds judgedMemory{60000};
    // How long a drop waits for its flow's program to be found.
    std::chrono::milliseconds sourceWait{250};
    // How often a waiting drop looks whether the lookup is done.
    std::chrono::milliseconds sourcePoll{5};
    // Names kept of connections let through.
    std::size_t connectionNames = 65536;
};

class FlowTable {
public:
    struct Counters {
        std::uint64_t packets = 0;
        std::uint64_t unreadable = 0;
        std::uint64_t heldPackets = 0;
        std::uint64_t flowsAllowed = 0;
        std::uint64_t flowsDropped = 0;
        // Flows closed because a bound left no room to read them.
        std::uint64_t closedOverLimit = 0;
        // Flows dropped, while something is blocked, because their bytes
        // cannot be read the way their server reads them.
        std::uint64_t droppedUnreadable = 0;
        // Rejected TCP segments of connections not seen answered.
        std::uint64_t serverResetsWithheld = 0;
        // TCP segments that decide nothing: connection tracking has no
        // connection for them, or their checksum is wrong.
        std::uint64_t untrusted = 0;
        // Data segments that no connection seen from its start places.
        std::uint64_t startUnknown = 0;
        // Allowed TLS hellos let through "watching" their server's answer,
        // and of those the ones settled by a ServerHello.
        std::uint64_t flowsWatched = 0;
        std::uint64_t flowsSettledByAnswer = 0;
    };

    // Where a segment of a tracked or decided flow can lie from its first
    // byte; anything further belongs to another connection.
    static constexpr std::uint32_t sameConnectionAhead = ConnectionStarts::sameConnectionAhead;
    static constexpr std::uint32_t sameConnectionBehind = ConnectionStarts::sameConnectionBehind;

    FlowTable(const FilterDataProvider& provider, SourceFinder& sources, FlowMarks marks, FlowTableLimits limits = {});

    // Appends the verdicts that this packet settles (none while it is held).
    void handle(const QueuedPacket& packet, ClockReading now, std::vector<PacketVerdict>& out);
    // Finishes drops whose source lookup is done or late, forgets old
    // memory, and has the blocked set looked at, so that a block that
    // starts by the clock comes into force (and reaches the connections
    // open by then) without waiting for a new flow.
    void expire(ClockReading now, std::vector<PacketVerdict>& out);
    // Releases every held packet as allowed (the filter stops).
    void releaseAll(ClockReading now, std::vector<PacketVerdict>& out);
    // When expire() has work next; none when no drop waits.
    std::optional<MonotonicTime> nextDeadline(MonotonicTime now) const;
    // The server resets of the verdicts handed out so far; send them after
    // those verdicts.
    std::vector<ServerReset> takeServerResets() { return std::exchange(serverResets_, {}); }

    // The live connections let through by a name that is blocked now (and
    // UDP to 443 while anything is blocked): clear their saved decision,
    // and their next data is judged here again by that name.
    std::vector<FlowKey> connectionsToReopen(ClockReading now) const;
    // The connections that connectionsToReopen named are being reopened:
    // the allows remembered for them no longer stand.
    void reopened(const std::vector<FlowKey>& keys);
    // The kernel forgot the connection: its name goes, and so does what it
    // kept while it was being read.
    void connectionEnded(const FlowKey& key);
    // The connections open when the filter starts (it may have been killed
    // and restarted, or stopped while they opened): each TCP one and each
    // UDP one to 443 that bears the "allowed" decision or none is kept
    // without a sure name, like any connection the filter cannot name, so
    // that any block reaches it. Returns how many it keeps.
    std::size_t keepOpenConnections(const std::vector<ConnectionTracking::Live>& live, ClockReading now);
    // Connections to close through their saved decision: the oldest, made
    // room for in the table of names.
    std::vector<FlowKey> takeConnectionsToClose() { return room_.takeConnectionsToClose(); }
    // A copy of a segment that the server of a watched flow sent (the
    // ruleset logs them): once the server's answer settles the flow (a
    // ServerHello that is no retry request, or the acknowledgement of what
    // was judged), the flow is decided allowed here and its connection is
    // to be settled (takeConnectionsToSettle).
    void handleServerCopy(const QueuedPacket& copy, ClockReading now, std::vector<PacketVerdict>& out);
    // A copy that names no flow by its addresses (WatchedAnswers::unplaced):
    // the key to look its connection up by, before it is handled.
    std::optional<FlowKey> unplacedServerCopy(const QueuedPacket& copy) { return answers_.unplaced(copy); }
    // Connections whose "watching" mark is to be settled as allowed
    // (ConnectionTracking::settleAllowed), before any later queued packet
    // of theirs is handled.
    std::vector<FlowKey> takeConnectionsToSettle() { return std::exchange(toSettle_, {}); }

    const Counters& counters() const { return counters_; }
    std::size_t trackedCount() const { return tracked_.size(); }
    std::size_t heldBytes() const { return tracked_.heldBytes(); }
    std::size_t namedCount() const { return names_.size(); }

private:
    void handleTcp(const IpPacket& packet, const QueuedPacket& queued, ClockReading now,
                   std::vector<PacketVerdict>& out);
    void openConnection(const IpPacket& packet, const QueuedPacket& queued, ClockReading now,
                        std::vector<PacketVerdict>& out);
    // `firstSequence`: where the flow's bytes start; none when this packet
    // carries no data and is no SYN.
    void openFlow(const IpPacket& packet, const QueuedPacket& queued, ClockReading now,
                  std::optional<std::uint32_t> firstSequence, std::vector<PacketVerdict>& out);
    // Data that no connection the table saw begin places: closed while
    // anything is blocked, let through without a sure name otherwise.
    void startUnknown(const IpPacket& packet, const QueuedPacket& queued, ClockReading now,
                      std::vector<PacketVerdict>& out);
    // A SYN that connection tracking took for one of an established
    // connection: it starts nothing, and a flow being read over the pair
    // is closed while anything is blocked (kept without a sure name
    // otherwise).
    void synOverEstablished(const IpPacket& packet, const QueuedPacket& queued, ClockReading now,
                            std::vector<PacketVerdict>& out);
    void handleDns(const IpPacket& packet, const QueuedPacket& queued, ClockReading now,
                   std::vector<PacketVerdict>& out);
    // A data packet of a connection let through by `name`, come back to
    // the queue (its decision was cleared): the name decides again.
    void judgeByName(const IpPacket& packet, const QueuedPacket& queued, ClockReading now, std::string name,
                     std::vector<PacketVerdict>& out);
    // A segment its receiver most likely throws away: rejected when it
    // would make its flow dropped, passed undecided otherwise, and never
    // kept or remembered.
    void judgeAlone(const IpPacket& packet, const QueuedPacket& queued, ClockReading now,
                    std::vector<PacketVerdict>& out);
    void decideAtOnce(const IpPacket& packet, const QueuedPacket& queued, ClockReading now,
                      std::vector<PacketVerdict>& out);
    void onTrackedPacket(TrackedFlows::iterator it, const IpPacket& packet, const QueuedPacket& queued,
                         ClockReading now, std::vector<PacketVerdict>& out);
    void onData(TrackedFlows::iterator it, const IpPacket& packet, const QueuedPacket& queued, ClockReading now,
                std::vector<PacketVerdict>& out);
    // What a flow that ends undecided gets: allow, unless it was dropped
    // and only waits for its source.
    static FlowVerdict pendingVerdict(const TrackedFlow& tracked);
    // Forgets a flow whose connection is gone, dropping what it held.
    void abandon(TrackedFlows::iterator it, std::vector<PacketVerdict>& out);
    void settle(TrackedFlows::iterator it, FlowVerdict verdict, MonotonicTime now, std::vector<PacketVerdict>& out);
    void finish(TrackedFlows::iterator it, FlowVerdict verdict, MonotonicTime now, std::vector<PacketVerdict>& out);
    void finishFoundDrops(MonotonicTime now, std::vector<PacketVerdict>& out);
    void pass(const QueuedPacket& queued, std::vector<PacketVerdict>& out) const;
    // Whether an allow waits for the answer that acknowledges what was
    // judged; if so, the packet's verdict is out.
    // Past the bound of kept bytes (`pastBound`) the judged bytes are let
    // go at once, and any copy that reaches back to them differs.
    bool awaitsAnswer(TrackedFlows::iterator it, const IpPacket& packet, const QueuedPacket& queued,
                      ClockReading now, bool pastBound, std::vector<PacketVerdict>& out);
    // A data segment of a flow whose allow waits for its server's answer.
    void onDataAwaitingAnswer(TrackedFlows::iterator it, const IpPacket& packet, const QueuedPacket& queued,
                              ClockReading now, std::uint32_t serverNext, bool differsFromJudged,
                              std::vector<PacketVerdict>& out);
    // Whether the one name the flow's readings announced is blocked now.
    bool announcedNameBlocked(const TrackedFlow& tracked, ClockReading now) const;
    // Drops the flow at `packet`, which is rejected, and resets its server
    // from `serverNext` on.
    void closeAtThisSegment(TrackedFlows::iterator it, const IpPacket& packet, const QueuedPacket& queued,
                            ClockReading now, std::uint32_t serverNext, std::vector<PacketVerdict>& out);
    void reapply(const DecidedFlows::Decided& decided, const QueuedPacket& queued,
                 std::vector<PacketVerdict>& out) const;
    // The reset of a rejected TCP segment's server, from `serverNext` on;
    // none for a SYN or UDP, nor when the packet's mark does not say that
    // the server has answered the connection.
    std::optional<ServerReset> serverResetFor(const IpPacket& packet, const QueuedPacket& queued,
                                              std::uint32_t serverNext);

    const FilterDataProvider& provider_;
    SourceFinder& sources_;
    FlowMarks marks_;
    FlowTableLimits limits_;

    TrackedFlows tracked_;
    DecidedFlows decided_;
    StreamReader reader_;
    std::vector<FlowKey> waitingDrops_;
    std::vector<ServerReset> serverResets_;
    ConnectionNames names_;
    std::vector<FlowKey> toSettle_;
    Counters counters_;
    UnreadablePacketLog unreadable_;
    RoomPolicy room_;
    WatchedAnswers answers_;
    ConnectionStarts starts_;
};

}  // namespace kestrand
