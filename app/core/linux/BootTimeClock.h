#pragma once
// The continuous clock on Linux: CLOCK_BOOTTIME, which keeps counting while
// the computer sleeps, with one timerfd per pending sleep watched by the Qt
// event loop. A sleep that spans a suspend ends as soon as the computer
// wakes when its time has passed meanwhile.

#include "app/core/ContinuousClock.h"

namespace kestrand {

class BootTimeClock : public ContinuousClock {
public:
    std::chrono::nanoseconds now() const override;
    std::unique_ptr<Sleep> sleep(std::chrono::nanoseconds delay, std::function<void()> fired) override;
};

}  // namespace kestrand
