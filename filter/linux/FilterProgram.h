#pragma once
// The filter process from its options to its end: the plan copy first (so
// a restarted filter enforces the plan from its first packet, before any
// push), then the listener for the service and the app, then the packet
// path. A start that fails is logged and tried again every few seconds
// while the listener answers with the provider "notStarted". While it runs
// the filter looks at its rules every 2 s and puts back what was removed
// (RulesetGuard), and finds the blocked hosts again at once when the clock
// is set or the zone changes (ClockChangeWatch). A stop signal ends the
// filter at any point and removes its rules.

#include <signal.h>

#include "filter/linux/FilterOptions.h"

namespace kestrand {

class FilterProgram {
public:
    explicit FilterProgram(FilterOptions options) : options_(std::move(options)) {}

    // `stopSignals` must be blocked in every thread before this runs; the
    // first one that arrives ends the filter. Returns the exit status.
    int run(const sigset_t& stopSignals);

private:
    FilterOptions options_;
};

}  // namespace kestrand
