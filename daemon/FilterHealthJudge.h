#pragma once
// The service's verdict on the filter, from the outcome of the latest plan
// push alone. Pure: the caller passes the plan's current revision and now.
//
// The service pushes at least every 30 seconds, so an outcome older than
// staleAfter means the pushes have stopped reaching a verdict and nothing
// can be said. A filter that has just started may take a while to get its
// network hook going, and a silent filter may only be restarting: both get
// graceTime before they count as failing. A filter that holds the latest
// plan but could not save it is heldNotSaved, not behind: it enforces the
// plan now, and only a restart would bring back its older copy.
//
// A plan revision that the filter has not taken yet (it waits to be pushed,
// or its push is still being read) is waitingForCopy where the outcome
// alone would say unknown, and where it would say behind (an older plan
// answered) for graceTime after the revision began to wait: the filter is
// not known to fail, only not done yet. A refusal is behind at once, and a
// filter that does not answer or does not filter says so.

#include <cstdint>
#include <optional>

#include "daemon/FilterPushResult.h"
#include "messages/FilterHealth.h"
#include "platform/Date.h"

namespace kestrand {

class FilterHealthJudge {
public:
    static constexpr double staleAfter = 75.0;  // seconds
    static constexpr double graceTime = 45.0;   // seconds

    // awaitedSince: when the plan in force began to wait for the filter
    // (its revision was first pushed, or the service started and waits for
    // the filter's copy); none once the filter took it.
    static FilterHealth health(const std::optional<FilterPushResult>& lastResult, std::int64_t planRevision,
                               Date now, std::optional<Date> awaitedSince = std::nullopt);

private:
    static FilterHealth ofOutcome(const std::optional<FilterPushResult>& lastResult, std::int64_t planRevision,
                                  Date now);
    // Whether the outcome shows the revision taken, or refused: then
    // nothing is still awaited of the filter.
    static bool settles(const FilterPushResult::Outcome& outcome, std::int64_t planRevision);
    static FilterHealth ofReport(const FilterPushReply& reply, std::int64_t planRevision, double age);
};

}  // namespace kestrand
