#pragma once
// Waits on the continuous clock for an object that starts several of them
// and cancels none: each pending sleep is kept until it has run, and those
// still pending end, without running, when the owner goes.
// Main thread only.

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "app/core/ContinuousClock.h"

namespace kestrand {

class ContinuousWaits {
public:
    explicit ContinuousWaits(ContinuousClock& clock) : clock_(clock) {}

    // Runs `then` once `delay` has passed on the clock.
    void wait(std::chrono::nanoseconds delay, std::function<void()> then);
    std::size_t pendingCount() const;

private:
    ContinuousClock& clock_;
    std::vector<std::unique_ptr<ContinuousClock::Sleep>> sleeps_;
};

}  // namespace kestrand
