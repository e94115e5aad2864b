#pragma once
// At most one drop report a second per key (source and host). A browser
// retrying a blocked site opens many flows a second; subscribers and the
// log need to hear of it once a second, not for every flow.
//
// Times are monotonic: a wall clock set back would otherwise keep a key
// "recent" for as long as it was set back and silence its reports.
// The stored time is not refreshed by a suppressed drop, so a steady
// stream gives one report a second. The map is thinned to the keys of the
// last second once it passes 500 keys. When more than that many keys are
// recent (a flood of distinct hosts), the next thinning waits until the map
// has doubled, so a report never costs a walk over the whole map.
//
// Each account also has a share of reports (PeerLineLimits: 100 each 10 s):
// one account asking for made-up names under a blocked host makes a new
// key for each, and without a share would write a line for every one. A
// report past the share is only counted, and the count comes back with the
// account's first report of a later window. Root's drops, and drops of no
// known account, have shares of their own.
// Pure; not thread-safe.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>

#include "filter/ClockReading.h"
#include "platform/ipc/PeerLineLimiter.h"

namespace kestrand {

class DropReportLimiter {
public:
    static constexpr std::chrono::seconds interval{1};
    static constexpr std::size_t thinningThreshold = 500;

    struct Verdict {
        // The key's once a second: the account's own subscribers hear it.
        bool reported = false;
        // Within the account's share too: it is logged, and root's
        // subscribers hear it.
        bool shared = false;
        // Reports of the account left out of its share before this one, to
        // be written first as a count; 0 when none.
        std::size_t leftOut = 0;
    };

    explicit DropReportLimiter(ipc::PeerLineLimits share = {}) : share_(share) {}

    // Whether a drop under `key` at `now` is reported; records it if so.
    bool admit(const std::string& key, MonotonicTime now);
    // The same for a drop of `account` (none: not known), then held to the
    // account's share.
    Verdict admit(std::optional<uid_t> account, const std::string& key, MonotonicTime now);

    std::size_t size() const { return lastReports_.size(); }

private:
    void thin(MonotonicTime now);

    std::unordered_map<std::string, MonotonicTime> lastReports_;
    std::size_t thinningSize_ = thinningThreshold;
    ipc::PeerLineLimiter share_;
};

}  // namespace kestrand
