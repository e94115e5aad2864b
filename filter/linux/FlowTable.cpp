#include "filter/linux/FlowTable.h"

#include <algorithm>
#include <variant>

#include "filter/linux/SourceFillingEvents.h"

namespace kestrand {

namespace {

bool opensConnection(const IpPacket& packet) { return packet.syn && !packet.ack; }

constexpr std::uint16_t dnsPort = 53;

constexpr std::uint16_t httpsPort = 443;

bool nearFirstByte(std::uint32_t sequence, std::uint32_t first) {
    return sequence - first <= FlowTable::sameConnectionAhead || first - sequence <= FlowTable::sameConnectionBehind;
}

}  // namespace

FlowTable::FlowTable(const FilterDataProvider& provider, SourceFinder& sources, FlowMarks marks,
                     FlowTableLimits limits)
    : provider_(provider),
      sources_(sources),
      marks_(marks),
      limits_(limits),
      tracked_(limits.trackedFlows, limits.heldBytesTotal, limits.idleMemory),
      decided_(limits.decidedFlows, limits.decidedMemory),
      reader_(provider, tracked_),
      names_(limits.connectionNames) {}

void FlowTable::handle(const QueuedPacket& queued, ClockReading now, std::vector<PacketVerdict>& out) {
    ++counters_.packets;
    auto parsed = IpPacket::parse(queued.bytes);
    if (const auto* error = std::get_if<IpPacket::Error>(&parsed)) {
        // Nothing to judge by, and nothing its receiver could read either:
        // it passes undecided, so that its connection is not decided by it.
        ++counters_.unreadable;
        unreadable_.note(error->reason, now.monotonic);
        pass(queued, out);
        return;
    }
    const auto& packet = std::get<IpPacket>(parsed);
    if (queued.isReply()) {
        // The ruleset queues only the direction a local program opened;
        // leave anything else to whoever decides that connection.
        pass(queued, out);
        return;
    }
    if (!packet.hasPorts) {
        out.push_back(PacketVerdict::accept(queued.id, marks_.allowed(queued.mark)));
        return;
    }
    if (packet.key.remotePort == dnsPort) {
        handleDns(packet, queued, now, out);
        return;
    }
    if (packet.key.protocol == IpPacket::tcp)
        handleTcp(packet, queued, now, out);
    else
        decideAtOnce(packet, queued, now, out);
}

void FlowTable::handleDns(const IpPacket& packet, const QueuedPacket& queued, ClockReading now,
                          std::vector<PacketVerdict>& out) {
    // Never a decision for the connection: the resolver's next query over
    // the same socket is looked at on its own. A refused query carries the
    // "refused" mark, which the ruleset acts on for this packet only,
    // whatever port address translation gives it after the queue. Over TCP
    // the segment is read as part of a stream of messages.
    auto verdict = packet.key.protocol == IpPacket::tcp ? provider_.handleDnsStream(packet.payload, now)
                                                        : provider_.handleDnsQuery(packet.payload, now);
    if (verdict.kind != FlowVerdict::Kind::drop) {
        pass(queued, out);
        return;
    }
    out.push_back(PacketVerdict::accept(queued.id, marks_.refused(queued.mark)));
    if (auto reset = serverResetFor(packet, queued, packet.sequence)) serverResets_.push_back(*reset);
}

std::optional<ServerReset> FlowTable::serverResetFor(const IpPacket& packet, const QueuedPacket& queued,
                                                     std::uint32_t serverNext) {
    if (packet.key.protocol != IpPacket::tcp || packet.syn) return std::nullopt;
    // Only a connection seen answered: for a lone segment that a routed
    // host made up, from an address and ports of its choosing, nothing is
    // sent on its behalf. One that fakes the answer too gets no more than
    // it could send itself (FlowMarks).
    if (!marks_.serverAnswered(queued.mark)) {
        ++counters_.serverResetsWithheld;
        return std::nullopt;
    }
    return ServerReset{packet.key, serverNext, packet.acknowledgement};
}

void FlowTable::handleTcp(const IpPacket& packet, const QueuedPacket& queued, ClockReading now,
                          std::vector<PacketVerdict>& out) {
    if (marks_.untracked(queued.mark) || !packet.checksumValid) {
        judgeAlone(packet, queued, now, out);
        return;
    }
    if (opensConnection(packet)) {
        openConnection(packet, queued, now, out);
        return;
    }
    auto it = tracked_.find(packet.key);
    if (it != tracked_.end()) {
        if (it->second.dropWhenFoundOr || packet.payload.empty() ||
            nearFirstByte(packet.sequence, it->second.firstSequence)) {
            onTrackedPacket(it, packet, queued, now, out);
            return;
        }
        // Data far from this flow's start: a new connection over the same
        // address pair, whose SYN skipped the queue.
        abandon(it, out);
    }
    if (const auto* name = names_.find(packet.key); name && !packet.payload.empty()) {
        judgeByName(packet, queued, now, *name, out);
        return;
    }
    if (auto d = decided_.find(packet.key); d != decided_.end()) {
        if (!d->second.firstSequence || nearFirstByte(packet.sequence, *d->second.firstSequence)) {
            reapply(d->second, queued, out);
            return;
        }
        decided_.erase(d);
    }
    // Not seen opening, or forgotten: data here is read as a fresh start.
    openFlow(packet, queued, now,
             packet.payload.empty() ? std::nullopt : std::optional<std::uint32_t>(packet.sequence), out);
}

void FlowTable::openConnection(const IpPacket& packet, const QueuedPacket& queued, ClockReading now,
                               std::vector<PacketVerdict>& out) {
    // A new connection over the address pair: the old one is gone.
    names_.forget(packet.key);
    std::uint32_t first = packet.sequence + 1;
    if (auto it = tracked_.find(packet.key); it != tracked_.end()) {
        if (it->second.firstSequence == first) {
            // The same SYN again.
            onTrackedPacket(it, packet, queued, now, out);
            return;
        }
        // A new connection over the same address pair: the old one is
        // dead, and its bytes must not decide the new one's mark.
        abandon(it, out);
    }
    if (auto d = decided_.find(packet.key); d != decided_.end()) {
        // The same SYN again keeps a drop. An allowed connection is
        // never taken over by a SYN: a host may open a new connection
        // with the old one's number, and it is read afresh.
        if (d->second.firstSequence == first && d->second.dropped) {
            reapply(d->second, queued, out);
            return;
        }
        decided_.erase(d);
    }
    openFlow(packet, queued, now, first, out);
}

void FlowTable::openFlow(const IpPacket& packet, const QueuedPacket& queued, ClockReading now,
                         std::optional<std::uint32_t> firstSequence, std::vector<PacketVerdict>& out) {
    auto flow = std::make_shared<QueuedFlow>(packet.key, &sources_);
    FlowVerdict verdict;
    {
        SourceFillingEvents::Scope scope(flow.get());
        verdict = provider_.handleNewFlow(*flow, now);
    }
    const auto owner = FlowOwner::of(queued.uid, packet.key);
    // Past the bound another flow makes room: the oldest of whoever holds
    // the most, so that one account's many connections never stand in the
    // way of another's.
    if (verdict.kind == FlowVerdict::Kind::needMoreBytes && firstSequence && tracked_.full()) makeRoom(owner, now);
    if (verdict.kind == FlowVerdict::Kind::needMoreBytes && firstSequence && tracked_.full() &&
        !provider_.blocksAnything(now)) {
        // No room to read it, but nothing that it could be judged against
        // either: closing it would cut the machine off for nothing. It goes
        // on, kept without a sure name, so that the next block closes it.
        ++counters_.flowsAllowed;
        decided_.remember(packet.key, firstSequence, false, now.monotonic);
        out.push_back(PacketVerdict::accept(queued.id, marks_.allowed(queued.mark)));
        keepName(packet.key, {}, owner, now.monotonic);
        return;
    }
    if (verdict.kind == FlowVerdict::Kind::needMoreBytes && firstSequence && tracked_.full()) {
        // No room to read it over several segments: it is judged on this
        // one alone, and closed when that cannot decide it.
        if (!packet.payload.empty()) {
            SourceFillingEvents::Scope scope(flow.get());
            verdict = provider_.handleOutboundData(*flow, 0, packet.payload, now);
            // What follows a hello or a request in the same segment.
            for (std::size_t at = 0; verdict.kind == FlowVerdict::Kind::readOn;) {
                at += std::max<std::size_t>(verdict.byteCount, 1);
                if (at >= packet.payload.size()) break;
                verdict = provider_.handleFollowingData(*flow, packet.payload.subspan(at), now);
            }
        }
        // A SYN's data may be thrown away by the server, and an urgent
        // byte is taken out of what it reads (see onData): either can drop
        // the flow, and neither can allow it on this segment alone.
        const bool unsure = verdict.kind == FlowVerdict::Kind::allow && (packet.syn || packet.urg);
        // A request read on: what follows it cannot be read either.
        const bool readOn = verdict.kind == FlowVerdict::Kind::readOn;
        if (verdict.kind == FlowVerdict::Kind::needMoreBytes || unsure || readOn) {
            ++counters_.closedOverLimit;
            verdict = FlowVerdict::drop();
        }
    }
    if (verdict.kind != FlowVerdict::Kind::needMoreBytes) {
        bool dropped = verdict.kind == FlowVerdict::Kind::drop;
        dropped ? ++counters_.flowsDropped : ++counters_.flowsAllowed;
        decided_.remember(packet.key, firstSequence, dropped, now.monotonic);
        out.push_back(
            PacketVerdict::accept(queued.id, dropped ? marks_.dropped(queued.mark) : marks_.allowed(queued.mark)));
        if (!dropped) {
            if (auto name = StreamReader::announcedName(packet.payload))
                keepName(packet.key, std::move(*name), owner, now.monotonic);
            return;
        }
        if (auto reset = serverResetFor(packet, queued, packet.sequence)) serverResets_.push_back(*reset);
        return;
    }
    if (!firstSequence) {
        // A segment without data of a flow not seen opening: nothing to
        // read yet; its first data starts the bytes.
        pass(queued, out);
        return;
    }
    TrackedFlow tracked;
    tracked.flow = std::move(flow);
    tracked.owner = owner;
    tracked.firstSequence = *firstSequence;
    tracked.lastSeen = now.monotonic;
    auto it = tracked_.add(packet.key, std::move(tracked));
    if (packet.payload.empty()) {
        pass(queued, out);
        return;
    }
    onData(it, packet, queued, now, out);
}

void FlowTable::judgeAlone(const IpPacket& packet, const QueuedPacket& queued, ClockReading now,
                           std::vector<PacketVerdict>& out) {
    ++counters_.untrusted;
    auto decided = decided_.find(packet.key);
    if (decided != decided_.end() && decided->second.dropped) {
        reapply(decided->second, queued, out);
        return;
    }
    // Its receiver may take it after all (a segment past the window when
    // it was sent is inside it by the time the queue lets it go), so while
    // anything is blocked nothing the filter cannot follow goes on: not a
    // SYN, which would start a connection the table never saw, and not
    // data, which the server would read at a place the table does not
    // know. Dropped, not rejected: a sender that meant it sends it again.
    const bool blocking = provider_.blocksAnything(now);
    if (packet.payload.empty()) {
        if (blocking && packet.syn && !packet.ack)
            out.push_back(PacketVerdict::drop(queued.id));
        else
            pass(queued, out);
        return;
    }
    // Read as the flow's bytes so far with this segment's over them, on a
    // copy: the segment is rejected when that reads as a drop, dropped
    // while anything is blocked, and otherwise leaves nothing behind.
    auto tracked = tracked_.find(packet.key);
    std::shared_ptr<QueuedFlow> flow = tracked != tracked_.end()
                                           ? tracked->second.flow
                                           : std::make_shared<QueuedFlow>(packet.key, &sources_);
    SourceFillingEvents::Scope scope(flow.get());
    auto verdict = provider_.handleNewFlow(*flow, now);
    if (verdict.kind == FlowVerdict::Kind::needMoreBytes) {
        std::uint32_t sequence = packet.sequence + (packet.syn ? 1 : 0);
        std::uint32_t first = tracked != tracked_.end() ? tracked->second.firstSequence : sequence;
        TcpReassembly view = tracked != tracked_.end() && tracked->second.reassembly
                                 ? *tracked->second.reassembly
                                 : TcpReassembly(first - 1, limits_.peekCapacity);
        view.add(sequence, packet.payload);
        verdict = provider_.handleOutboundData(*flow, 0, view.contiguous(), now);
    }
    if (verdict.kind != FlowVerdict::Kind::drop) {
        if (blocking)
            out.push_back(PacketVerdict::drop(queued.id));
        else
            pass(queued, out);
        return;
    }
    // Rejected by its own mark: it has no connection to carry one.
    out.push_back(PacketVerdict::accept(queued.id, marks_.dropped(queued.mark)));
}

void FlowTable::decideAtOnce(const IpPacket& packet, const QueuedPacket& queued, ClockReading now,
                             std::vector<PacketVerdict>& out) {
    QueuedFlow flow(packet.key, &sources_);
    SourceFillingEvents::Scope scope(&flow);
    auto verdict = provider_.handleNewFlow(flow, now);
    if (verdict.kind == FlowVerdict::Kind::needMoreBytes) verdict = FlowVerdict::allow();
    bool dropped = verdict.kind == FlowVerdict::Kind::drop;
    dropped ? ++counters_.flowsDropped : ++counters_.flowsAllowed;
    out.push_back(PacketVerdict::accept(queued.id, dropped ? marks_.dropped(queued.mark)
                                                           : marks_.allowed(queued.mark)));
    // QUIC hides its name, but a block of anything closes it.
    if (dropped)
        names_.forget(packet.key);
    else if (packet.key.protocol == IpPacket::udp && packet.key.remotePort == httpsPort)
        keepName(packet.key, {}, FlowOwner::of(queued.uid, packet.key), now.monotonic);
}

void FlowTable::judgeByName(const IpPacket& packet, const QueuedPacket& queued, ClockReading now, std::string name,
                            std::vector<PacketVerdict>& out) {
    auto flow = std::make_shared<QueuedFlow>(packet.key, &sources_);
    FlowVerdict verdict;
    if (name.empty()) {
        // Let through without a sure name: any block closes it.
        verdict = provider_.blocksAnything(now) ? FlowVerdict::drop() : FlowVerdict::allow();
    } else {
        SourceFillingEvents::Scope scope(flow.get());
        verdict = provider_.handleNamedFlow(*flow, name, now);
    }
    if (verdict.kind != FlowVerdict::Kind::drop) {
        ++counters_.flowsAllowed;
        out.push_back(PacketVerdict::accept(queued.id, marks_.allowed(queued.mark)));
        return;
    }
    names_.forget(packet.key);
    // Closed as a flow dropped on its first bytes: this segment is
    // rejected, the server reset from where it stands, and the drop waits
    // for its program to be named.
    TrackedFlow tracked;
    tracked.flow = std::move(flow);
    tracked.owner = FlowOwner::of(queued.uid, packet.key);
    tracked.firstSequence = packet.sequence;
    tracked.lastSeen = now.monotonic;
    tracked.serverReset = serverResetFor(packet, queued, packet.sequence);
    tracked.held.push_back(TrackedFlow::Held{queued.id, queued.mark});
    ++counters_.heldPackets;
    auto it = tracked_.replace(packet.key, std::move(tracked));
    settle(it, FlowVerdict::drop(), now.monotonic, out);
}

void FlowTable::makeRoom(const FlowOwner& newcomer, ClockReading now) {
    if (auto key = tracked_.makesRoom(newcomer)) readNoFurther(*key, now);
}

void FlowTable::makeByteRoom(const FlowOwner& owner, ClockReading now) {
    while (tracked_.pastHeldBytes()) {
        auto key = tracked_.givesUpBytes(owner);
        if (!key) return;
        readNoFurther(*key, now);
    }
}

void FlowTable::readNoFurther(const FlowKey& key, ClockReading now) {
    auto it = tracked_.find(key);
    // Read no further, it is kept without a sure name: its next data comes
    // back by that, and any block closes it.
    keepName(key, {}, it->second.owner, now.monotonic);
    if (provider_.blocksAnything(now)) {
        // What it sends next could name a blocked host: closed now.
        ++counters_.closedOverLimit;
        decided_.remember(key, it->second.firstSequence, true, now.monotonic);
        toClose_.push_back(key);
    }
    tracked_.forget(it);
}

void FlowTable::keepName(const FlowKey& key, std::string name, const FlowOwner& owner, MonotonicTime now) {
    auto evicted = names_.remember(key, std::move(name), owner);
    if (!evicted) return;
    // Past the bound: a block could no longer reach the oldest connection,
    // so it is closed rather than left to outlive one.
    ++counters_.closedOverLimit;
    decided_.remember(*evicted, std::nullopt, true, now);
    toClose_.push_back(*evicted);
}

std::vector<FlowKey> FlowTable::connectionsToReopen(ClockReading now) const {
    std::vector<FlowKey> keys;
    names_.forEach([&](const FlowKey& key, const std::string& name) {
        bool blocked = false;
        if (key.protocol == IpPacket::udp)
            blocked = provider_.handleNewFlow(QueuedFlow(key, nullptr), now).kind == FlowVerdict::Kind::drop;
        else if (name.empty())
            blocked = provider_.blocksAnything(now);  // no sure name
        else
            blocked = provider_.blocksName(name, now);
        if (blocked) keys.push_back(key);
    });
    return keys;
}

std::size_t FlowTable::keepOpenConnections(const std::vector<ConnectionTracking::Live>& live, ClockReading now) {
    std::size_t kept = 0;
    for (const auto& connection : live) {
        const auto decision = connection.mark & marks_.decisionBits();
        if (decision != 0 && decision != marks_.allowedValue()) continue;  // dropped: the ruleset rejects it
        const auto& key = connection.key;
        const bool read =
            key.protocol == IpPacket::tcp || (key.protocol == IpPacket::udp && key.remotePort == httpsPort);
        if (!read || names_.find(key)) continue;
        keepStartUnknown(key, now);
        ++kept;
    }
    return kept;
}

void FlowTable::keepStartUnknown(const FlowKey& key, ClockReading now) {
    // Its owner is not known now: it counts against its address.
    keepName(key, {}, FlowOwner::of(std::nullopt, key), now.monotonic);
}

void FlowTable::connectionEnded(const FlowKey& key) {
    names_.forget(key);
    auto it = tracked_.find(key);
    // A drop that waits for its source finishes on its own.
    if (it != tracked_.end() && it->second.held.empty()) tracked_.forget(it);
}

void FlowTable::onTrackedPacket(TrackedFlows::iterator it, const IpPacket& packet, const QueuedPacket& queued,
                                ClockReading now, std::vector<PacketVerdict>& out) {
    it->second.lastSeen = now.monotonic;
    if (packet.rst) {
        // A reset with a sequence number far from this connection's is an
        // old one's (a new connection over the address pair of an earlier
        // one makes the peer answer for the earlier one): it ends nothing.
        if (nearFirstByte(packet.sequence, it->second.firstSequence) && !it->second.dropWhenFoundOr) {
            // The program gave up on the connection: nothing is decided
            // for the address pair.
            abandon(it, out);
        }
        pass(queued, out);
        return;
    }
    if (packet.payload.empty() && !packet.urg) {
        bool nothingSent = !it->second.reassembly || it->second.reassembly->contiguous().empty();
        if (packet.fin && it->second.held.empty() && nothingSent) tracked_.forget(it);  // closed before it sent a byte
        pass(queued, out);
        return;
    }
    onData(it, packet, queued, now, out);
}

void FlowTable::onData(TrackedFlows::iterator it, const IpPacket& packet, const QueuedPacket& queued,
                       ClockReading now, std::vector<PacketVerdict>& out) {
    TrackedFlow& tracked = it->second;
    tracked.lastSeen = now.monotonic;
    if (tracked.dropWhenFoundOr) {
        // Decided already; its packets wait with the deciding one.
        tracked.held.push_back(TrackedFlow::Held{queued.id, queued.mark});
        if (tracked.held.size() > limits_.heldPacketsPerFlow) finish(it, FlowVerdict::drop(), now.monotonic, out);
        return;
    }
    // TcpReassembly counts from the SYN's number, one before the first byte.
    if (!tracked.reassembly) tracked.reassembly.emplace(tracked.firstSequence - 1, limits_.peekCapacity);
    // What went on before this segment, in order: the server has it all.
    auto serverNext = tracked.firstSequence + static_cast<std::uint32_t>(tracked.reassembly->contiguous().size());
    // The SYN's own sequence number comes before the first byte it carries.
    std::uint32_t sequence = packet.sequence + (packet.syn ? 1 : 0);
    auto added = tracked_.changeBytes(tracked, [&] { return tracked.reassembly->add(sequence, packet.payload); });
    // Data on a SYN reaches the server's program only with a valid Fast
    // Open cookie, which the filter cannot check; without one the client
    // sends those bytes again after the handshake.
    if (packet.syn) tracked.unconfirmedSynBytes = std::max(tracked.unconfirmedSynBytes, packet.payload.size());
    bool confirmsSynBytes = !packet.syn && tracked.unconfirmedSynBytes > 0 && sequence == tracked.firstSequence &&
                            packet.payload.size() >= tracked.unconfirmedSynBytes && !added.conflict;
    if (confirmsSynBytes) tracked.unconfirmedSynBytes = 0;
    // Past the bound while anything is blocked, the owner that keeps the
    // most bytes gives them up first (its flows are closed), so that one
    // account's unfinished hellos never cut off another's.
    if (tracked_.pastHeldBytes() && provider_.blocksAnything(now)) makeByteRoom(tracked.owner, now);
    const bool pastBound = tracked_.pastHeldBytes();
    FlowVerdict verdict;
    // Two copies of the same bytes that differ: the server's stack may
    // keep the later one where the reassembly kept the first. Urgent data:
    // the server's stack takes the urgent byte out of the stream. Either
    // way what was read is not what the server reads.
    if (added.conflict || packet.urg) tracked.readOtherwise = true;
    if (tracked.readOtherwise && provider_.blocksAnything(now)) {
        ++counters_.droppedUnreadable;
        verdict = FlowVerdict::drop();
    } else {
        if (!added.grew && !confirmsSynBytes && !pastBound) {
            // A retransmission, or bytes after a gap: their copy is kept, and
            // the segment goes on so that the client is never kept waiting.
            pass(queued, out);
            return;
        }
        verdict = reader_.read(tracked, now);
        if (verdict.kind == FlowVerdict::Kind::needMoreBytes && !pastBound) {
            std::size_t have = tracked.reassembly->contiguous().size();
            if (verdict.byteCount > have && !tracked.reassembly->isFull()) {
                if (watchesAnswer(tracked, packet, queued, now)) {
                    // Allowed, but only for as long as its server's answer
                    // is not known: the mark keeps the client's next flight
                    // coming to the queue until a ServerHello settles it.
                    tracked.answer.emplace(packet.acknowledgement,
                                           packet.sequence + static_cast<std::uint32_t>(packet.payload.size()));
                    tracked.afterFirstTlsHello = false;  // watched once at most
                    ++counters_.flowsWatched;
                    out.push_back(PacketVerdict::accept(queued.id, marks_.watching(queued.mark)));
                    return;
                }
                pass(queued, out);
                return;
            }
            // More than can ever be kept is asked for: the flow cannot be
            // read within the bounds, and may not pass unread while
            // anything is blocked.
            verdict = provider_.blocksAnything(now) ? FlowVerdict::drop() : FlowVerdict::allow();
        }
        // Read partly from a SYN's data, which the server may have thrown
        // away: a drop stands, an allow waits for those bytes to come
        // again (or for other bytes in their place).
        const bool waitsForSynBytes = verdict.kind == FlowVerdict::Kind::allow && tracked.unconfirmedSynBytes > 0;
        if (waitsForSynBytes && !pastBound) {
            pass(queued, out);
            return;
        }
        if ((verdict.kind == FlowVerdict::Kind::needMoreBytes || waitsForSynBytes) && !provider_.blocksAnything(now)) {
            // No room to keep its bytes while nothing is blocked: it goes on
            // unread, kept without a sure name so that any block reaches it.
            tracked.readOtherwise = true;
            verdict = FlowVerdict::allow();
        } else if (verdict.kind == FlowVerdict::Kind::needMoreBytes || waitsForSynBytes) {
            // No room to keep its bytes: what it sent so far decides, and a
            // flow that cannot be judged by it is closed, never let through.
            ++counters_.closedOverLimit;
            verdict = FlowVerdict::drop();
        }
    }
    // This segment completes the read: it carries the decision.
    if (verdict.kind == FlowVerdict::Kind::drop)
        tracked.serverReset = serverResetFor(packet, queued, serverNext);
    tracked.held.push_back(TrackedFlow::Held{queued.id, queued.mark});
    ++counters_.heldPackets;
    settle(it, verdict, now.monotonic, out);
}

bool FlowTable::watchesAnswer(const TrackedFlow& tracked, const IpPacket& packet, const QueuedPacket& queued,
                              ClockReading now) const {
    // Only this machine's own connections: the client's kernel sets the
    // acknowledgement number to the next byte it expects of the server,
    // where a routed host could make it up (and its server's answers do
    // not pass INPUT anyway). Only once, on the segment that completed
    // the hello, with nothing of the client's next flight kept yet.
    return queued.uid && packet.ack && !packet.syn && !packet.urg && tracked.afterFirstTlsHello &&
           !tracked.answer && !tracked.readOtherwise && tracked.unconfirmedSynBytes == 0 &&
           tracked.unreadAhead == 0 && tracked.held.empty() && tracked.reassembly &&
           tracked.reassembly->storedBytes() == 0 && provider_.blocksAnything(now);
}

void FlowTable::handleServerCopy(const QueuedPacket& copy, ClockReading now, std::vector<PacketVerdict>& out) {
    // Cut off after its first bytes by the copy range.
    auto parsed = IpPacket::parseCopy(copy.bytes);
    const auto* packet = std::get_if<IpPacket>(&parsed);
    if (!packet || packet->key.protocol != IpPacket::tcp || !packet->hasPorts || packet->syn || packet->rst ||
        packet->payload.empty())
        return;
    // The server's segment: its source is the flow's remote end.
    FlowKey key = packet->key;
    std::swap(key.localAddress, key.remoteAddress);
    std::swap(key.localPort, key.remotePort);
    auto it = tracked_.find(key);
    if (it == tracked_.end() || !it->second.answer) return;
    TrackedFlow& tracked = it->second;
    // Whenever in doubt nothing happens: the flow stays tracked, and its
    // client's next flight comes to the queue and is read.
    if (tracked.dropWhenFoundOr || !tracked.held.empty() || tracked.readOtherwise || !tracked.reassembly ||
        tracked.reassembly->storedBytes() != 0)
        return;
    auto read = tracked.answer->add(packet->sequence,
                                    packet->ack ? std::optional(packet->acknowledgement) : std::nullopt,
                                    packet->payload);
    if (read == AnswerWatch::Reading::waiting) return;
    if (read == AnswerWatch::Reading::ended) {
        // A HelloRetryRequest (a second hello follows), an alert, or no
        // ServerHello: the answer is watched no further.
        tracked.answer.reset();
        return;
    }
    // The name it was let through by is blocked by now: the next flight is
    // read and judged as any undecided flow's.
    if (tracked.announced && !tracked.announced->empty() && provider_.blocksName(*tracked.announced, now)) {
        tracked.answer.reset();
        return;
    }
    // The server has chosen its parameters from the hello it read, and
    // acts on no later hello: the flow is decided as its next flight
    // would have decided it.
    ++counters_.flowsSettledByAnswer;
    finish(it, FlowVerdict::allow(), now.monotonic, out);
    toSettle_.push_back(key);
}

void FlowTable::pass(const QueuedPacket& queued, std::vector<PacketVerdict>& out) const {
    out.push_back(PacketVerdict::accept(queued.id, marks_.undecided(queued.mark)));
}

void FlowTable::abandon(TrackedFlows::iterator it, std::vector<PacketVerdict>& out) {
    for (const TrackedFlow::Held& held : it->second.held) out.push_back(PacketVerdict::drop(held.id));
    tracked_.forget(it);
}

FlowVerdict FlowTable::pendingVerdict(const TrackedFlow& tracked) {
    return tracked.dropWhenFoundOr ? FlowVerdict::drop() : FlowVerdict::allow();
}

void FlowTable::settle(TrackedFlows::iterator it, FlowVerdict verdict, MonotonicTime now,
                       std::vector<PacketVerdict>& out) {
    const auto& lookup = it->second.flow->sourceLookup();
    if (verdict.kind == FlowVerdict::Kind::drop && lookup && !lookup->isDone()) {
        it->second.dropWhenFoundOr = now + limits_.sourceWait;
        waitingDrops_.push_back(it->first);
        return;
    }
    finish(it, verdict, now, out);
}

void FlowTable::finishFoundDrops(MonotonicTime now, std::vector<PacketVerdict>& out) {
    std::erase_if(waitingDrops_, [&](const FlowKey& key) {
        auto it = tracked_.find(key);
        if (it == tracked_.end() || !it->second.dropWhenFoundOr) return true;
        const auto& lookup = it->second.flow->sourceLookup();
        if (now < *it->second.dropWhenFoundOr && lookup && !lookup->isDone()) return false;
        finish(it, FlowVerdict::drop(), now, out);
        return true;
    });
}

void FlowTable::finish(TrackedFlows::iterator it, FlowVerdict verdict, MonotonicTime now,
                       std::vector<PacketVerdict>& out) {
    TrackedFlow& tracked = it->second;
    bool dropped = verdict.kind == FlowVerdict::Kind::drop;
    for (std::size_t i = 0; i < tracked.held.size(); ++i) {
        const TrackedFlow::Held& held = tracked.held[i];
        if (!dropped)
            out.push_back(PacketVerdict::accept(held.id, marks_.allowed(held.mark)));
        else if (i == 0)
            out.push_back(PacketVerdict::accept(held.id, marks_.dropped(held.mark)));  // rejected with a reset
        else
            out.push_back(PacketVerdict::drop(held.id));
    }
    if (dropped && !tracked.held.empty() && tracked.serverReset) serverResets_.push_back(*tracked.serverReset);
    dropped ? ++counters_.flowsDropped : ++counters_.flowsAllowed;
    if (dropped) {
        names_.forget(it->first);
    } else if (tracked.reassembly) {
        // Let through while nothing was blocked, but not read as its
        // server reads it: kept without a name, so that any block reaches it.
        if (!tracked.readOtherwise) reader_.noteAnnounced(tracked, tracked.reassembly->contiguous());
        if (tracked.readOtherwise)
            keepName(it->first, {}, tracked.owner, now);
        else if (tracked.announced)
            keepName(it->first, std::move(*tracked.announced), tracked.owner, now);
    }
    decided_.remember(it->first, tracked.firstSequence, dropped, now);
    tracked_.forget(it);
}

void FlowTable::reapply(const DecidedFlows::Decided& decided, const QueuedPacket& queued,
                        std::vector<PacketVerdict>& out) const {
    out.push_back(PacketVerdict::accept(queued.id, decided.dropped ? marks_.dropped(queued.mark)
                                                                   : marks_.allowed(queued.mark)));
}

void FlowTable::expire(ClockReading now, std::vector<PacketVerdict>& out) {
    provider_.refreshBlocked(now);
    finishFoundDrops(now.monotonic, out);
    decided_.forgetOld(now.monotonic);
    tracked_.forgetIdle(now.monotonic);
}

void FlowTable::releaseAll(ClockReading now, std::vector<PacketVerdict>& out) {
    while (!tracked_.empty()) finish(tracked_.begin(), pendingVerdict(tracked_.begin()->second), now.monotonic, out);
    waitingDrops_.clear();
}

std::optional<MonotonicTime> FlowTable::nextDeadline(MonotonicTime now) const {
    if (waitingDrops_.empty()) return std::nullopt;
    return now + limits_.sourcePoll;
}

}  // namespace kestrand
