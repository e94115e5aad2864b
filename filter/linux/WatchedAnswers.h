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
// make one up from its own side. A copy names its flow by its addresses;
// one that names none may be a local flow's whose destination nat OUTPUT
// rewrote (its server's answers come from the server's own address): the
// caller looks its connection up, and then the connection's original
// direction names it. Pure apart from the provider's log; one thread uses
// it.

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
    static bool mayWatch(const TrackedFlow& tracked, const IpPacket& packet);
    // Whether an allow that the flow's reading gave on `packet` waits for
    // its server to acknowledge what was judged, whether or not anything
    // is blocked.
    static bool mayAwait(const TrackedFlow& tracked, const IpPacket& packet);
    // The flow goes on watching the answer to the hello that `packet`
    // completed.
    static void watch(TrackedFlow& tracked, const IpPacket& packet);
    // A copy of a segment that a server sent (the ruleset logs those of
    // watched connections) that could settle a flow but names none by its
    // addresses, and carries no connection yet: the key its addresses
    // name (ConnectionTracking::originalOf finds its connection).
    std::optional<FlowKey> unplaced(const QueuedPacket& copy);
    // The watched flow that the copy's answer settles, if it does.
    std::optional<TrackedFlows::iterator> settledBy(const QueuedPacket& copy, ClockReading now);

private:
    // The flow a copy answers: by its own addresses, else by the original
    // direction of the connection it carries; end() when none.
    TrackedFlows::iterator flowOf(const QueuedPacket& copy, const IpPacket& packet);

    const FilterDataProvider& provider_;
    TrackedFlows& tracked_;
};

}  // namespace kestrand
