#include "filter/linux/RulesetGuard.h"

namespace kestrand {

void RulesetGuard::check() {
    auto fault = ruleset_.fault();
    if (!fault) {
        if (!filtering_) {
            log_.notice("The filter finds its rules in place again.");
            filtering_ = true;
            events_.setRunning();
        }
        return;
    }
    log_.error("The filter finds its rules changed behind its back: {}. It puts them back.", *fault);
    // Not filtering until the rules are back: the service must not report
    // the filter as enforcing meanwhile.
    if (filtering_) events_.setStopped();
    filtering_ = false;
    if (auto error = ruleset_.install()) {
        log_.error("The filter cannot put its rules back: {}", *error);
        return;
    }
    log_.notice("The filter has put its rules back.");
    filtering_ = true;
    events_.setRunning();
}

}  // namespace kestrand
