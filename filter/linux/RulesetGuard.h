#pragma once
// Keeps the filter's rules in place while it runs. A firewall reload or a
// hand that flushes our chains would otherwise open the network without a
// word: every check() looks at the rules, and when they are not as the
// filter left them it says so, reports the filter as not filtering, puts
// them back and reports it filtering again. When they cannot be put back
// it stays "not filtering" and tries again at the next check.
//
// The program calls check() every few seconds from its main thread.

#include "filter/FilterEvents.h"
#include "filter/linux/Ruleset.h"
#include "platform/Log.h"

namespace kestrand {

class RulesetGuard {
public:
    RulesetGuard(Ruleset& ruleset, FilterEvents& events) : ruleset_(ruleset), events_(events) {}

    void check();
    // Whether the rules were in place (or put back) at the last check.
    bool isFiltering() const { return filtering_; }

private:
    Ruleset& ruleset_;
    FilterEvents& events_;
    Log log_{"filter"};
    bool filtering_ = true;
};

}  // namespace kestrand
