#pragma once
// Reads a tracked flow's kept bytes with the provider. A stream that
// carries one request after another (cleartext HTTP keep-alive) is read
// request by request: an allowed request's bytes are let go, its body
// passes unread, and the next request is read from its own first byte, so
// the connection stays undecided and every request on it is judged. Also
// notes the host that the readings announce, which a later block is
// judged by. Pure apart from the provider's log and reports.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "filter/FilterDataProvider.h"
#include "filter/FlowVerdict.h"
#include "filter/linux/TrackedFlow.h"
#include "filter/linux/TrackedFlows.h"

namespace kestrand {

class StreamReader {
public:
    StreamReader(const FilterDataProvider& provider, TrackedFlows& flows);

    // The verdict on what the flow holds.
    FlowVerdict read(TrackedFlow& tracked, ClockReading now);
    // Takes the host that `reading` announces into the flow's; several
    // different ones leave no sure name.
    void noteAnnounced(TrackedFlow& tracked, std::span<const std::uint8_t> reading) const;
    // The name a first reading announces, if it says any: empty (no sure
    // name, which any block reaches) when it announces several, or starts
    // like TLS or HTTP and cannot be read.
    static std::optional<std::string> announcedName(std::span<const std::uint8_t> bytes);
    // Lets the oldest judged bytes go until they fit beside the reading's
    // within the flow's bound. Counts nothing: call it within changeBytes.
    static void fitJudged(TrackedFlow& tracked);

    // The bytes the readers walked so far, all flows together: each
    // reading goes on where the last stopped, and none is done again
    // before it can say more, so this grows with the bytes kept, not
    // with their square.
    std::uint64_t bytesRead() const { return bytesRead_; }

private:
    // `reading` receives what the provider's reading found.
    FlowVerdict askOutbound(TrackedFlow& tracked, std::span<const std::uint8_t> bytes, ClockReading now,
                            PeekResult& reading);
    void forgetProgress(TrackedFlow& tracked);
    void passUnread(TrackedFlow& tracked);

    const FilterDataProvider& provider_;
    TrackedFlows& flows_;
    std::uint64_t bytesRead_ = 0;
};

}  // namespace kestrand
