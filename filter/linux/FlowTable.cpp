#include "filter/linux/FlowTable.h"

#include <algorithm>
#include <variant>

#include "filter/linux/SourceFillingEvents.h"

namespace kestrand {

namespace {

constexpr std::uint16_t dnsPort = 53;

constexpr std::uint16_t httpsPort = 443;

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
      names_(limits.connectionNames),
      room_(provider, tracked_, decided_, names_, counters_.closedOverLimit),
      answers_(provider, tracked_),
      starts_(tracked_, decided_, names_, room_, marks) {}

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
    if (ConnectionStarts::opens(packet) && marks_.serverAnswered(queued.mark)) {
        // A SYN over a connection that connection tracking has seen
        // answered and not ended (it ignores such a SYN): a server that
        // still holds that connection answers it with an ACK and reads on
        // there, even bytes numbered to follow the SYN; one that lost it
        // answers with a SYN-ACK and reads a new stream. It starts nothing.
        synOverEstablished(packet, queued, now, out);
        return;
    }
    if (ConnectionStarts::opens(packet)) {
        openConnection(packet, queued, now, out);
        return;
    }
    auto it = tracked_.find(packet.key);
    if (it != tracked_.end()) {
        if (it->second.droppedWaiting() || packet.payload.empty() ||
            ConnectionStarts::sameConnection(packet.sequence, it->second.firstSequence)) {
            onTrackedPacket(it, packet, queued, now, out);
            return;
        }
        // Data far from where this flow is read: every SYN reaches the
        // queue, so no connection the table saw begin starts there.
        startUnknown(packet, queued, now, out);
        return;
    }
    if (const auto* name = names_.find(packet.key); name && !packet.payload.empty()) {
        judgeByName(packet, queued, now, *name, out);
        return;
    }
    if (auto d = decided_.find(packet.key); d != decided_.end()) {
        if (!d->second.firstSequence || ConnectionStarts::sameConnection(packet.sequence, *d->second.firstSequence)) {
            reapply(d->second, queued, out);
            return;
        }
        decided_.erase(d);
    }
    if (packet.payload.empty()) {
        // Nothing to read, and nothing it could start.
        pass(queued, out);
        return;
    }
    // Not seen opening, forgotten, or far from where it was read: its
    // bytes cannot be placed in a stream whose start the table saw.
    startUnknown(packet, queued, now, out);
}

void FlowTable::synOverEstablished(const IpPacket& packet, const QueuedPacket& queued, ClockReading now,
                                   std::vector<PacketVerdict>& out) {
    auto it = tracked_.find(packet.key);
    // The flow's own SYN sent again, which crossed its server's answer (a
    // slow first answer: the client's timer ran out): the server answers
    // it again or ignores it, and nothing new starts. Known while nothing
    // has been read past the SYN.
    if (it != tracked_.end() && !it->second.droppedWaiting() && packet.payload.empty() &&
        it->second.firstSequence == ConnectionStarts::firstByte(packet) &&
        (!it->second.reassembly || it->second.reassembly->contiguous().empty())) {
        pass(queued, out);
        return;
    }
    ++counters_.untrusted;
    const bool blocking = provider_.blocksAnything(now);
    if (it != tracked_.end() && !it->second.droppedWaiting()) {
        TrackedFlow& tracked = it->second;
        if (blocking) {
            // Whether its server took the SYN (it had lost the connection)
            // and reads a new stream, or reads on the old one, is not known
            // here: the flow being read is closed, its server reset, and
            // whatever comes over the pair next meets the drop or is "start
            // unknown".
            const auto kept = tracked.reassembly ? tracked.reassembly->contiguous().size() : 0;
            ++counters_.droppedUnreadable;
            serverResets_.push_back(ServerReset{packet.key, tracked.firstSequence + static_cast<std::uint32_t>(kept), 0});
            finish(it, FlowVerdict::drop(), now.monotonic, out);
        } else {
            // Nothing to judge it against: it goes on, without a sure name.
            tracked.change(FlowState::Event::readOtherwise);
        }
    }
    // The SYN itself goes on, so that the server can answer it and the
    // client clear a connection it gave up; data on it, which a server
    // that took the SYN would read, does not while anything is blocked.
    if (!packet.payload.empty() && blocking)
        out.push_back(PacketVerdict::drop(queued.id));
    else
        pass(queued, out);
}

void FlowTable::startUnknown(const IpPacket& packet, const QueuedPacket& queued, ClockReading now,
                             std::vector<PacketVerdict>& out) {
    ++counters_.startUnknown;
    if (provider_.blocksAnything(now)) {
        // Read from here, the middle of a request would look like no
        // protocol at all and pass: closed as a connection without a name.
        judgeByName(packet, queued, now, {}, out);
        return;
    }
    // Nothing to judge it against: it goes on, kept without a sure name,
    // so that the next block closes it. What was read of the pair before
    // is no name for it either.
    if (auto it = tracked_.find(packet.key); it != tracked_.end()) abandon(it, out);
    ++counters_.flowsAllowed;
    decided_.remember(packet.key, std::nullopt, false, now.monotonic);
    out.push_back(PacketVerdict::accept(queued.id, marks_.allowed(queued.mark)));
    room_.keepName(packet.key, {}, FlowOwner::of(queued), now.monotonic);
}

void FlowTable::openConnection(const IpPacket& packet, const QueuedPacket& queued, ClockReading now,
                               std::vector<PacketVerdict>& out) {
    auto syn = starts_.ofSyn(packet);
    if (syn.kind == ConnectionStarts::Syn::Kind::trackedAgain) {
        onTrackedPacket(*syn.tracked, packet, queued, now, out);
        return;
    }
    // An earlier connection's flow gives up what it held.
    if (syn.tracked) abandon(*syn.tracked, out);
    if (syn.kind == ConnectionStarts::Syn::Kind::droppedAgain) {
        reapply(syn.decided, queued, out);
        return;
    }
    openFlow(packet, queued, now, ConnectionStarts::firstByte(packet), out);
}

void FlowTable::openFlow(const IpPacket& packet, const QueuedPacket& queued, ClockReading now,
                         std::optional<std::uint32_t> firstSequence, std::vector<PacketVerdict>& out) {
    auto flow = std::make_shared<QueuedFlow>(packet.key, &sources_);
    FlowVerdict verdict;
    {
        SourceFillingEvents::Scope scope(flow.get());
        verdict = provider_.handleNewFlow(*flow, now);
    }
    const auto owner = FlowOwner::of(queued);
    // Past the bound another flow makes room: the oldest of whoever holds
    // the most, so that one account's many connections never stand in the
    // way of another's.
    if (verdict.kind == FlowVerdict::Kind::needMoreBytes && firstSequence && tracked_.full()) room_.makeRoom(owner, now);
    if (verdict.kind == FlowVerdict::Kind::needMoreBytes && firstSequence && tracked_.full() &&
        !provider_.blocksAnything(now)) {
        // No room to read it, but nothing that it could be judged against
        // either: closing it would cut the machine off for nothing. It goes
        // on, kept without a sure name, so that the next block closes it.
        ++counters_.flowsAllowed;
        decided_.remember(packet.key, firstSequence, false, now.monotonic);
        out.push_back(PacketVerdict::accept(queued.id, marks_.allowed(queued.mark)));
        room_.keepName(packet.key, {}, owner, now.monotonic);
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
        // Something is blocked here: an allow waits for the server to
        // acknowledge what was judged (see awaitsAnswer), which a flow with
        // no room to be tracked cannot do. (A SYN's data may be thrown away
        // by the server, and an urgent byte is taken out of what it reads:
        // neither could allow it on this segment alone anyway.)
        const bool unsure = verdict.kind == FlowVerdict::Kind::allow;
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
                room_.keepName(packet.key, std::move(*name), owner, now.monotonic);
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
        room_.keepName(packet.key, {}, FlowOwner::of(queued), now.monotonic);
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
    tracked.owner = FlowOwner::of(queued);
    tracked.firstSequence = packet.sequence;
    tracked.lastSeen = now.monotonic;
    tracked.serverReset = serverResetFor(packet, queued, packet.sequence);
    tracked.held.push_back(TrackedFlow::Held{queued.id, queued.mark});
    ++counters_.heldPackets;
    auto it = tracked_.replace(packet.key, std::move(tracked));
    settle(it, FlowVerdict::drop(), now.monotonic, out);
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

void FlowTable::reopened(const std::vector<FlowKey>& keys) {
    // A packet of theirs queued before the reopening is judged by the name
    // kept for them, or, once their end has forgotten it, as one of a
    // stream whose start is unknown; never by the allow the block revoked.
    for (const auto& key : keys)
        if (auto d = decided_.find(key); d != decided_.end() && !d->second.dropped) decided_.erase(d);
}

std::size_t FlowTable::keepOpenConnections(const std::vector<ConnectionTracking::Live>& live, ClockReading now) {
    return starts_.keepOpenConnections(live, now);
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
        // A reset ends nothing here, and its data is nothing the server
        // reads: a server that takes no reset with that number (or never
        // gets it) reads on, so what was read stays, and the rest of the
        // stream is read where it belongs. A new connection over the pair
        // starts with a SYN; the end of this one is told by connection
        // tracking (connectionEnded).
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
    if (tracked.droppedWaiting()) {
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
    // Bytes judged and let go that come again: the server reads this copy
    // if the first went missing after the filter, so it must be the same.
    tracked_.changeBytes(tracked, [&] { tracked.judged.letGoBefore(now.monotonic - limits_.judgedMemory); });
    const bool differsFromJudged = tracked.judged.differs(sequence, packet.payload);
    if (tracked.awaitsAnswer()) {
        onDataAwaitingAnswer(it, packet, queued, now, serverNext, differsFromJudged, out);
        return;
    }
    // Read while nothing was blocked, or before this block began: the name
    // it went on with decides, as it would a connection let through then.
    if (announcedNameBlocked(tracked, now)) {
        closeAtThisSegment(it, packet, queued, now, serverNext, out);
        return;
    }
    auto added = tracked_.changeBytes(tracked, [&] {
        auto result = tracked.reassembly->add(sequence, packet.payload);
        StreamReader::fitJudged(tracked);
        return result;
    });
    if (differsFromJudged) added.conflict = true;
    // Data on a SYN reaches the server's program only with a valid Fast
    // Open cookie, which the filter cannot check; without one the client
    // sends those bytes again after the handshake.
    if (packet.syn) tracked.unconfirmedSynBytes = std::max(tracked.unconfirmedSynBytes, packet.payload.size());
    bool confirmsSynBytes = !packet.syn && tracked.unconfirmedSynBytes > 0 && sequence == tracked.firstSequence &&
                            packet.payload.size() >= tracked.unconfirmedSynBytes && !added.conflict;
    if (confirmsSynBytes) tracked.unconfirmedSynBytes = 0;
    room_.makeByteRoom(tracked.owner, now);
    const bool pastBound = tracked_.pastHeldBytes();
    FlowVerdict verdict;
    // Two copies of the same bytes that differ: the server's stack may
    // keep the later one where the reassembly kept the first. Urgent data:
    // the server's stack takes the urgent byte out of the stream. Either
    // way what was read is not what the server reads.
    if (added.conflict || packet.urg) tracked.change(FlowState::Event::readOtherwise);
    if (tracked.readOtherwise() && provider_.blocksAnything(now)) {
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
                if (WatchedAnswers::mayWatch(tracked, packet)) {
                    // Allowed, but only for as long as its server's answer
                    // is not known: the mark keeps the client's next flight
                    // coming to the queue until a ServerHello settles it.
                    WatchedAnswers::watch(tracked, packet);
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
            tracked.change(FlowState::Event::readOtherwise);
            verdict = FlowVerdict::allow();
        } else if (verdict.kind == FlowVerdict::Kind::needMoreBytes || waitsForSynBytes) {
            // No room to keep its bytes: what it sent so far decides, and a
            // flow that cannot be judged by it is closed, never let through.
            ++counters_.closedOverLimit;
            verdict = FlowVerdict::drop();
        }
    }
    if (verdict.kind == FlowVerdict::Kind::allow && awaitsAnswer(it, packet, queued, now, pastBound, out)) return;
    // This segment completes the read: it carries the decision.
    if (verdict.kind == FlowVerdict::Kind::drop)
        tracked.serverReset = serverResetFor(packet, queued, serverNext);
    tracked.held.push_back(TrackedFlow::Held{queued.id, queued.mark});
    ++counters_.heldPackets;
    settle(it, verdict, now.monotonic, out);
}

bool FlowTable::awaitsAnswer(TrackedFlows::iterator it, const IpPacket& packet, const QueuedPacket& queued,
                             ClockReading now, bool pastBound, std::vector<PacketVerdict>& out) {
    TrackedFlow& tracked = it->second;
    // The server has not acknowledged what was judged yet: were its first
    // copy lost after the filter, it would read one sent again, which the
    // flow must still come to the queue for. So the allow waits until an
    // answer that acknowledges what was judged, or a ServerHello to the
    // hello, settles the flow; what was read stays as judged.
    if (!tracked.answer && !WatchedAnswers::mayAwait(tracked, packet)) return false;
    const bool startsWatch = !tracked.answer;
    tracked_.changeBytes(tracked, [&] {
        auto reading = tracked.reassembly->contiguous();
        reader_.noteAnnounced(tracked, reading);
        tracked.judged.keep(tracked.firstSequence, reading, now.monotonic);
        tracked.firstSequence += static_cast<std::uint32_t>(reading.size());
        tracked.reassembly->advance(reading.size());
        tracked.progress = {};
        StreamReader::fitJudged(tracked);
        // No room to keep them: a copy that reaches back to them counts as
        // differing.
        if (pastBound) tracked.judged.keepAtMost(0);
    });
    // Bytes kept past the judged ones (out of order) were sent too.
    const auto judgedEnd = tracked.firstSequence;
    const auto sentEnd = std::max(judgedEnd + static_cast<std::uint32_t>(tracked.reassembly->storedBytes()),
                                  packet.sequence + static_cast<std::uint32_t>(packet.payload.size()),
                                  [&](std::uint32_t a, std::uint32_t b) { return static_cast<std::int32_t>(b - a) > 0; });
    if (tracked.answer)
        tracked.answer->awaitAcknowledgement(judgedEnd, sentEnd);
    else
        tracked.answer = AnswerWatch::acknowledgementOf(judgedEnd, sentEnd);
    tracked.change(FlowState::Event::awaitAnswer);
    if (startsWatch) ++counters_.flowsWatched;
    // The mark makes the ruleset queue the client's segments and copy the
    // server's answers until the flip settles the connection (a flow that
    // watched its ServerHello has it already).
    if (startsWatch)
        out.push_back(PacketVerdict::accept(queued.id, marks_.watching(queued.mark)));
    else
        pass(queued, out);
    return true;
}

void FlowTable::onDataAwaitingAnswer(TrackedFlows::iterator it, const IpPacket& packet, const QueuedPacket& queued,
                                     ClockReading now, std::uint32_t serverNext, bool differsFromJudged,
                                     std::vector<PacketVerdict>& out) {
    TrackedFlow& tracked = it->second;
    if (tracked.answer) tracked.answer->clientSent(packet.sequence + static_cast<std::uint32_t>(packet.payload.size()));
    // Read already: only held to what was judged, kept no further.
    if (differsFromJudged || packet.urg) tracked.change(FlowState::Event::readOtherwise);
    const bool blocking = provider_.blocksAnything(now);
    if (!(tracked.readOtherwise() && blocking) && !announcedNameBlocked(tracked, now)) {
        pass(queued, out);
        return;
    }
    if (tracked.readOtherwise()) ++counters_.droppedUnreadable;
    closeAtThisSegment(it, packet, queued, now, serverNext, out);
}

bool FlowTable::announcedNameBlocked(const TrackedFlow& tracked, ClockReading now) const {
    return tracked.announced && !tracked.announced->empty() && provider_.blocksName(*tracked.announced, now);
}

void FlowTable::closeAtThisSegment(TrackedFlows::iterator it, const IpPacket& packet, const QueuedPacket& queued,
                                   ClockReading now, std::uint32_t serverNext, std::vector<PacketVerdict>& out) {
    TrackedFlow& tracked = it->second;
    tracked.serverReset = serverResetFor(packet, queued, serverNext);
    tracked.held.push_back(TrackedFlow::Held{queued.id, queued.mark});
    ++counters_.heldPackets;
    settle(it, FlowVerdict::drop(), now.monotonic, out);
}

void FlowTable::handleServerCopy(const QueuedPacket& copy, ClockReading now, std::vector<PacketVerdict>& out) {
    auto settled = answers_.settledBy(copy, now);
    if (!settled) return;
    // Decided as its next flight would have decided it.
    const FlowKey key = (*settled)->first;
    ++counters_.flowsSettledByAnswer;
    finish(*settled, FlowVerdict::allow(), now.monotonic, out);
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
    return tracked.droppedWaiting() ? FlowVerdict::drop() : FlowVerdict::allow();
}

void FlowTable::settle(TrackedFlows::iterator it, FlowVerdict verdict, MonotonicTime now,
                       std::vector<PacketVerdict>& out) {
    const auto& lookup = it->second.flow->sourceLookup();
    if (verdict.kind == FlowVerdict::Kind::drop && lookup && !lookup->isDone()) {
        it->second.change(FlowState::Event::dropWaits);
        it->second.dropDeadline = now + limits_.sourceWait;
        waitingDrops_.push_back(it->first);
        return;
    }
    finish(it, verdict, now, out);
}

void FlowTable::finishFoundDrops(MonotonicTime now, std::vector<PacketVerdict>& out) {
    std::erase_if(waitingDrops_, [&](const FlowKey& key) {
        auto it = tracked_.find(key);
        if (it == tracked_.end() || !it->second.droppedWaiting()) return true;
        const auto& lookup = it->second.flow->sourceLookup();
        if (now < it->second.dropDeadline && lookup && !lookup->isDone()) return false;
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
        if (!tracked.readOtherwise()) reader_.noteAnnounced(tracked, tracked.reassembly->contiguous());
        if (tracked.readOtherwise())
            room_.keepName(it->first, {}, tracked.owner, now);
        else if (tracked.announced)
            room_.keepName(it->first, std::move(*tracked.announced), tracked.owner, now);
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
