/*
 * Grants lookups from a count refilled whenever a call comes a second or more after the window
 * began.
 */
#include "filter/linux/LookupAllowance.h"

namespace kestrand {

bool LookupAllowance::take(Clock::time_point now) {
    if (!started_ || now >= windowStart_ + std::chrono::seconds(1)) {
        started_ = true;
        windowStart_ = now;
        left_ = perSecond_;
    }
    if (left_ == 0) return false;
    --left_;
    return true;
}

}  // namespace kestrand
