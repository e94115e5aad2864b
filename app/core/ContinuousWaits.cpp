#include "app/core/ContinuousWaits.h"

#include <algorithm>

namespace kestrand {

void ContinuousWaits::wait(std::chrono::nanoseconds delay, std::function<void()> then) {
    // Sleeps that have run are let go here. That may happen inside a sleep's
    // own callback (one that starts the next wait); the clock touches a sleep
    // no more once its callback has started.
    std::erase_if(sleeps_, [](const auto& sleep) { return !sleep->isPending(); });
    sleeps_.push_back(clock_.sleep(delay, std::move(then)));
}

std::size_t ContinuousWaits::pendingCount() const {
    return static_cast<std::size_t>(
        std::count_if(sleeps_.begin(), sleeps_.end(), [](const auto& sleep) { return sleep->isPending(); }));
}

}  // namespace kestrand
