#include "filter/linux/WatchedAnswers.h"

#include <utility>
#include <variant>

#include "filter/ServerNamePeek.h"

namespace kestrand {

WatchedAnswers::WatchedAnswers(const FilterDataProvider& provider, TrackedFlows& tracked)
    : provider_(provider), tracked_(tracked) {}

bool WatchedAnswers::mayWatch(const TrackedFlow& tracked, const IpPacket& packet, ClockReading now) const {
    // Only once, on the segment that completed the hello, with nothing of
    // the client's next flight kept yet. Its acknowledgement number says
    // where the server's answer starts: a routed host may make it up, and
    // then no answer of the server's reads as a ServerHello from there
    // (bytes before the first place a copy can take never come).
    return packet.ack && !packet.syn && !packet.urg && tracked.state == FlowState::afterFirstHello &&
           tracked.unconfirmedSynBytes == 0 && tracked.unreadAhead == 0 && tracked.held.empty() &&
           tracked.reassembly && tracked.reassembly->storedBytes() == 0 && provider_.blocksAnything(now);
}

bool WatchedAnswers::mayAwait(const TrackedFlow& tracked, const IpPacket& packet, ClockReading now) const {
    // Whatever its reading allowed (a hello, one followed by a record, a
    // second hello, no protocol at all): were the judged segment lost after
    // the filter, the server would read a copy sent again in its place.
    return !packet.syn && tracked.held.empty() && tracked.reassembly && provider_.blocksAnything(now);
}

void WatchedAnswers::watch(TrackedFlow& tracked, const IpPacket& packet) {
    tracked.change(FlowState::Event::watch);  // watched once at most
    tracked.answer.emplace(packet.acknowledgement, packet.sequence + static_cast<std::uint32_t>(packet.payload.size()));
}

std::optional<TrackedFlows::iterator> WatchedAnswers::settledBy(const QueuedPacket& copy, ClockReading now) {
    // Cut off after its first bytes by the copy range.
    auto parsed = IpPacket::parseCopy(copy.bytes);
    const auto* packet = std::get_if<IpPacket>(&parsed);
    // A pure acknowledgement counts as much as data; a reset or a SYN-ACK
    // says nothing of what the server holds.
    if (!packet || packet->key.protocol != IpPacket::tcp || !packet->hasPorts || packet->syn || packet->rst)
        return std::nullopt;
    // The server's segment: its source is the flow's remote end.
    FlowKey key = packet->key;
    std::swap(key.localAddress, key.remoteAddress);
    std::swap(key.localPort, key.remotePort);
    auto it = tracked_.find(key);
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
    // The name it was let through by is blocked by now: the next flight is
    // read and judged as any undecided flow's.
    if (tracked.announced && !tracked.announced->empty() && provider_.blocksName(*tracked.announced, now)) {
        tracked.change(FlowState::Event::answerSettledNothing);
        return std::nullopt;
    }
    // The server has chosen its parameters from the hello it read, and
    // acts on no later hello; or it holds every byte that was judged.
    return it;
}

}  // namespace kestrand
