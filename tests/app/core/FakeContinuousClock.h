#pragma once
// A continuous clock whose time moves only when the test says so. Sleeps
// that fall due run in the order of their due time, each at its own time.

#include <memory>
#include <vector>

#include "app/core/ContinuousClock.h"

namespace kestrand::test {

class FakeContinuousClock : public ContinuousClock {
public:
    std::chrono::nanoseconds now() const override { return now_; }
    std::unique_ptr<Sleep> sleep(std::chrono::nanoseconds delay, std::function<void()> fired) override;

    // Moves the time on by `step`, running every sleep that falls due.
    void advance(std::chrono::nanoseconds step);
    // Sleeps neither run nor cancelled.
    std::size_t pendingCount() const;
    // The delays asked for, in order.
    const std::vector<std::chrono::nanoseconds>& requestedDelays() const { return delays_; }

private:
    struct Entry {
        std::chrono::nanoseconds due;
        std::uint64_t order = 0;
        std::function<void()> fired;
    };
    class Handle;

    std::chrono::nanoseconds now_{1'000'000'000'000};
    std::uint64_t nextOrder_ = 0;
    std::vector<std::shared_ptr<Entry>> entries_;
    std::vector<std::chrono::nanoseconds> delays_;
};

}  // namespace kestrand::test
