#include "filter/linux/StreamReader.h"

#include <algorithm>

#include "filter/ServerNamePeek.h"
#include "filter/linux/SourceFillingEvents.h"

namespace kestrand {

namespace {

std::optional<std::string> announcedIn(PeekResult peek) {
    if (peek.kind == PeekResult::Kind::unreadable) return std::string();
    if (peek.names.empty()) return std::nullopt;
    for (const auto& name : peek.names)
        if (name != peek.names.front()) return std::string();
    return std::move(peek.names.front());
}

// Several readings that name different hosts: no sure name.
void takeAnnounced(TrackedFlow& tracked, std::optional<std::string> name) {
    if (!name) return;
    if (tracked.announced && *tracked.announced != *name)
        tracked.announced = std::string();
    else
        tracked.announced = std::move(*name);
}

}  // namespace

StreamReader::StreamReader(const FilterDataProvider& provider, TrackedFlows& flows)
    : provider_(provider), flows_(flows) {}

std::optional<std::string> StreamReader::announcedName(std::span<const std::uint8_t> bytes) {
    return announcedIn(serverNamePeek(bytes));
}

FlowVerdict StreamReader::read(TrackedFlow& tracked, ClockReading now) {
    passUnread(tracked);
    if (tracked.unreadAhead > 0) return FlowVerdict::needMoreBytes(1);  // the rest of a body to come
    // The last reading asked for more than has come: reading it again
    // would say the same. Without this, a hello sent in many small
    // segments is read whole at each one, and its cost grows with the
    // square of its length.
    if (tracked.reassembly->contiguous().size() < tracked.readAgainAt)
        return FlowVerdict::needMoreBytes(tracked.readAgainAt);
    tracked.readAgainAt = 0;
    // Requests that follow one another in the bytes held are read in turn
    // from their own starts; the held bytes move once, after them.
    std::size_t judged = 0;
    for (;;) {
        PeekResult reading;
        auto verdict = askOutbound(tracked, tracked.reassembly->contiguous().subspan(judged), now, reading);
        if (verdict.kind != FlowVerdict::Kind::readOn) {
            tracked.unreadAhead = judged;
            passUnread(tracked);
            // Counted from the next reading's first byte, which the held
            // bytes now start with; so is the progress.
            if (verdict.kind == FlowVerdict::Kind::needMoreBytes)
                tracked.readAgainAt = verdict.byteCount;
            else
                forgetProgress(tracked);
            return verdict;
        }
        // The next reading starts at another byte: nothing to go on from.
        forgetProgress(tracked);
        // Bytes from a SYN that the server may have thrown away: the
        // reading stays on them until they come again (an allow that waits).
        if (tracked.unconfirmedSynBytes > 0) return FlowVerdict::allow();
        auto held = tracked.reassembly->contiguous().subspan(judged);
        // A readOn reading's names are those of the request it judged, its
        // first byteCount bytes: they are not read a second time.
        takeAnnounced(tracked, announcedIn(std::move(reading)));
        // Kept as judged, so that a copy of them sent again is held to them.
        flows_.changeBytes(tracked, [&] {
            tracked.judged.keep(tracked.firstSequence + static_cast<std::uint32_t>(judged),
                                held.first(std::min(held.size(), verdict.byteCount)), now.monotonic);
        });
        tracked.change(peekReaderFor(held) == PeekReader::tls ? FlowState::Event::readOnTlsHello : FlowState::Event::readOn);
        judged += std::max<std::size_t>(verdict.byteCount, 1);
        if (judged >= tracked.reassembly->contiguous().size()) {
            tracked.unreadAhead = judged;
            passUnread(tracked);
            return FlowVerdict::needMoreBytes(1);  // the next request, or the rest of a body, to come
        }
    }
}

void StreamReader::noteAnnounced(TrackedFlow& tracked, std::span<const std::uint8_t> reading) const {
    takeAnnounced(tracked, tracked.movedOn() ? announcedIn(serverNamePeekAfter(reading)) : announcedName(reading));
}

void StreamReader::passUnread(TrackedFlow& tracked) {
    auto& reassembly = *tracked.reassembly;
    auto n = static_cast<std::size_t>(std::min<std::uint64_t>(tracked.unreadAhead, reassembly.contiguous().size()));
    if (n == 0) return;
    flows_.changeBytes(tracked, [&] {
        reassembly.advance(n);
        fitJudged(tracked);
    });
    // The reading's first byte moves, and with it where this connection's
    // segments are expected.
    tracked.firstSequence += static_cast<std::uint32_t>(n);
    tracked.unreadAhead -= n;
}

FlowVerdict StreamReader::askOutbound(TrackedFlow& tracked, std::span<const std::uint8_t> bytes, ClockReading now,
                                      PeekResult& reading) {
    SourceFillingEvents::Scope scope(tracked.flow.get());
    bytesRead_ += bytes.size() - std::min(bytes.size(), tracked.progress.resumesAt());
    // The progress grows with the hello it joins: its memory counts with
    // the flow's kept bytes.
    return flows_.changeBytes(tracked, [&] {
        if (tracked.movedOn())
            return provider_.handleFollowingData(*tracked.flow, bytes, now, &tracked.progress, &reading);
        return provider_.handleOutboundData(*tracked.flow, 0, bytes, now, &tracked.progress, &reading);
    });
}

void StreamReader::fitJudged(TrackedFlow& tracked) {
    // The judged bytes and the reading's together stay within what a flow
    // keeps; the oldest judged bytes give way.
    const auto capacity = tracked.reassembly->capacity();
    tracked.judged.keepAtMost(capacity - std::min(capacity, tracked.reassembly->storedBytes()));
}

void StreamReader::forgetProgress(TrackedFlow& tracked) {
    flows_.changeBytes(tracked, [&] { tracked.progress = {}; });
}

}  // namespace kestrand
