#pragma once
// One dropped flow, as the decision logic hands it to the listener, which
// logs it and tells the subscribers of the flow's account and root (at
// most once a second per account, source and host, and root's only within
// the account's share of reports: DropReportLimiter).

#include <sys/types.h>

#include <optional>
#include <string>

#include "filter/ClockReading.h"

namespace kestrand {

struct DropReport {
    enum class Kind {
        blockedHost,      // the plan blocks the host: logged and reported
        secureDNSServer,  // a built-in DNS-over-HTTPS resolver: logged only
    };

    Kind kind = Kind::blockedHost;
    // The host as the flow named it or sent it, not normalised.
    std::string host;
    // The blocked entry the host fell under (blockedHost only).
    std::string matchingEntry;
    // The program that opened the flow (blockedHost only), when known.
    std::optional<std::string> sourceID;
    // When the flow was dropped, on the monotonic clock.
    MonotonicTime at;
    // The account that owns the flow's local socket (blockedHost only),
    // when known. Without it only root's subscribers hear of the drop.
    std::optional<uid_t> user;

    friend bool operator==(const DropReport&, const DropReport&) = default;
};

}  // namespace kestrand
