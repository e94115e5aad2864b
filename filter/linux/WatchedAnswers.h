#pragma once
// The flows let through "watching" their server's answer (FlowTable,
// AnswerWatch): which allowed first TLS hello may go on watching for a
// ServerHello, which allow waits for the server to acknowledge what was
// judged, and what a copy of a server's segment does to its flow's watch.
// A ServerHello that is no retry request, or the acknowledgement of every
// judged byte once the reading allowed the flow, settles it, and the table
// then finishes it as allowed; anything else ends the ServerHello's watch,
// and the client's next flight is read as any undecided flow's. Local and
// routed flows alike: the ruleset copies only answers that came in through
// the interface their source is routed through, so a routed host cannot
// make one up from its own side. Pure apart from the provider's log; one
// thread uses it.

#include <optional>

#include "filter/ClockReading.h"
#include "filter/FilterDataProvider.h"
#include "filter/linux/IpPacket.h"
#include "filter/linux/QueuedPacket.h"
#include "filter/linux/TrackedFlow.h"
#include "filter/linux/TrackedFlows.h"

namespace kestrand {

class WatchedAnswers {
public:
    WatchedAnswers(const FilterDataProvider& provider, TrackedFlows& tracked);

    // Whether the segment that completed an allowed first TLS hello, with
    // nothing after it yet, lets its flow through watching the server's
    // answer instead of undecided.
    bool mayWatch(const TrackedFlow& tracked, const IpPacket& packet, ClockReading now) const;
    // Whether an allow that the flow's reading gave on `packet` waits for
    // its server to acknowledge what was judged (while anything is blocked).
    bool mayAwait(const TrackedFlow& tracked, const IpPacket& packet, ClockReading now) const;
    // The flow goes on watching the answer to the hello that `packet`
    // completed.
    static void watch(TrackedFlow& tracked, const IpPacket& packet);
    // A copy of a segment that a server sent (the ruleset logs those of
    // watched connections): the watched flow that its ServerHello settles,
    // if it does.
    std::optional<TrackedFlows::iterator> settledBy(const QueuedPacket& copy, ClockReading now);

private:
    const FilterDataProvider& provider_;
    TrackedFlows& tracked_;
};

}  // namespace kestrand
