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

    static FilterHealth health(const std::optional<FilterPushResult>& lastResult, std::int64_t planRevision,
                               Date now);

private:
    static FilterHealth ofReport(const FilterPushReply& reply, std::int64_t planRevision, double age);
};

}  // namespace kestrand
