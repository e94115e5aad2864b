#include "filter/linux/WatchedAnswers.h"

#include <utility>
#include <variant>

#include "filter/ServerNamePeek.h"

namespace kestrand {

namespace {

// The server's segment in a copy (cut off after its first bytes by the
// copy range), when it can settle a flow: a pure acknowledgement counts
// as much as data; a reset or a SYN-ACK says nothing of what the server
// holds.
std::optional<IpPacket> answerIn(const QueuedPacket& copy) {
    auto parsed = IpPacket::parseCopy(copy.bytes);
    auto* packet = std::get_if<IpPacket>(&parsed);
    if (!packet || packet->key.protocol != IpPacket::tcp || !packet->hasPorts || packet->syn || packet->rst)
        return std::nullopt;
    return std::move(*packet);
}

// The flow the server's segment answers, as its addresses name it: its
// source is the flow's remote end.
FlowKey reversedKey(const IpPacket& packet) {
    FlowKey key = packet.key;
    std::swap(key.localAddress, key.remoteAddress);
    std::swap(key.localPort, key.remotePort);
    return key;
}

}  // namespace

WatchedAnswers::WatchedAnswers(const FilterDataProvider& provider, TrackedFlows& tracked)
    : provider_(provider), tracked_(tracked) {}

bool WatchedAnswers::mayWatch(const TrackedFlow& tracked, const IpPacket& packet) {
    // Only once, on the segment that completed the hello, with nothing of
    // the client's next flight kept yet. Its acknowledgement number says
    // where the server's answer starts: a routed host may make it up, and
    // then no answer of the server's reads as a ServerHello from there
    // (bytes before the first place a copy can take never come).
    return packet.ack && !packet.syn && !packet.urg && tracked.state == FlowState::afterFirstHello &&
           tracked.unconfirmedSynBytes == 0 && tracked.unreadAhead == 0 && tracked.held.empty() &&
           tracked.reassembly && tracked.reassembly->storedBytes() == 0;
}

bool WatchedAnswers::mayAwait(const TrackedFlow& tracked, const IpPacket& packet) {
    // Whatever its reading allowed (a hello, one followed by a record, a
    // second hello, no protocol at all): were the judged segment lost after
    // the filter, the server would read a copy sent again in its place.
    // Also while nothing is blocked: a block that starts before the answer
    // still finds the flow held to what was judged, since a connection
    // once let through never comes back to be read.
    // A first request read otherwise has no sure name to be let through
    // with: it is let through kept without one, and any block closes it.
    return !packet.syn && tracked.held.empty() && tracked.reassembly &&
           tracked.state != FlowState::firstRequestReadOtherwise;
}

void WatchedAnswers::watch(TrackedFlow& tracked, const IpPacket& packet) {
    tracked.change(FlowState::Event::watch);  // watched once at most
    tracked.answer.emplace(packet.acknowledgement, packet.sequence + static_cast<std::uint32_t>(packet.payload.size()));
}

std::optional<FlowKey> WatchedAnswers::unplaced(const QueuedPacket& copy) {
    auto packet = answerIn(copy);
    if (!packet || copy.connection) return std::nullopt;
    auto key = reversedKey(*packet);
    if (tracked_.find(key) != tracked_.end()) return std::nullopt;
    return key;
}

std::optional<TrackedFlows::iterator> WatchedAnswers::settledBy(const QueuedPacket& copy, ClockReading now) {
    auto packet = answerIn(copy);
    if (!packet) return std::nullopt;
    auto it = flowOf(copy, *packet);
    if (it == tracked_.end() || !it->second.answer) return std::nullopt;
    TrackedFlow& tracked = it->second;
    // Whenever in doubt nothing happens: the flow stays tracked, and its
    // client's next flight comes to the queue and is read.
    if (!tracked.held.empty() || !tracked.reassembly) return std::nullopt;
    if (!tracked.awaitsAnswer() && (tracked.readOtherwise() || tracked.reassembly->storedBytes() != 0))
        return std::nullopt;
    auto read = tracked.answer->add(packet->sequence,
                                    packet->ack ? std::optional(packet->acknowledgement) : std::nullopt,
                                    packet->payload);
    if (read == AnswerWatch::Reading::waiting) return std::nullopt;
    if (read == AnswerWatch::Reading::ended) {
        // A HelloRetryRequest (a second hello follows), an alert, or no
        // ServerHello: the answer is watched no further.
        tracked.change(FlowState::Event::answerSettledNothing);
        return std::nullopt;
    }
    // The name it was let through by is blocked by now, or it was read
    // otherwise than its server reads it and a block has started since:
    // the next flight is read and judged as any undecided flow's.
    const bool nameBlocked =
        tracked.announced && !tracked.announced->empty() && provider_.blocksName(*tracked.announced, now);
    if (nameBlocked || (tracked.readOtherwise() && provider_.blocksAnything(now))) {
        tracked.change(FlowState::Event::answerSettledNothing);
        return std::nullopt;
    }
    // The server has chosen its parameters from the hello it read, and
    // acts on no later hello; or it holds every byte that was judged.
    return it;
}

TrackedFlows::iterator WatchedAnswers::flowOf(const QueuedPacket& copy, const IpPacket& packet) {
    // A routed flow is queued after its destination was translated, and
    // the copy is taken after its own destination was translated back:
    // its addresses name the flow, as they do any flow without translation.
    auto reversed = reversedKey(packet);
    if (auto it = tracked_.find(reversed); it != tracked_.end() || !copy.connection) return it;
    // A local program's flow is queued before nat OUTPUT rewrites its
    // destination, and its server's answer is copied before its source is
    // translated back: only its connection's original direction names it.
    // That connection must have the copy's client end; only the server's
    // may differ, by translation.
    const FlowKey& original = *copy.connection;
    if (original.family != reversed.family || original.protocol != reversed.protocol ||
        original.localAddress != reversed.localAddress || original.localPort != reversed.localPort)
        return tracked_.end();
    return tracked_.find(original);
}

}  // namespace kestrand
