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
// Pure; not thread-safe.

#include <chrono>
#include <cstddef>
#include <string>
#include <unordered_map>

#include "filter/ClockReading.h"

namespace kestrand {

class DropReportLimiter {
public:
    static constexpr std::chrono::seconds interval{1};
    static constexpr std::size_t thinningThreshold = 500;

    // Whether a drop under `key` at `now` is reported; records it if so.
    bool admit(const std::string& key, MonotonicTime now);

    std::size_t size() const { return lastReports_.size(); }

private:
    void thin(MonotonicTime now);

    std::unordered_map<std::string, MonotonicTime> lastReports_;
    std::size_t thinningSize_ = thinningThreshold;
};

}  // namespace kestrand
