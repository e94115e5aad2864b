#pragma once
// The continuous clock: time that keeps counting while the computer sleeps
// (CLOCK_BOOTTIME on Linux). Every wait of the app core that the design
// measures in continuous time runs on it: the list-sync debounce, the
// refresh ticker, the service poller and each request's time-out. Tests
// hand in a fake whose time they move by hand.
//
// Main thread only: a sleep's callback runs on the thread that started it,
// from the event loop, never inside sleep() itself.

#include <chrono>
#include <functional>
#include <memory>

namespace kestrand {

class ContinuousClock {
public:
    // One pending wait. Destroying it (or cancel()) before it runs means
    // its callback never runs.
    class Sleep {
    public:
        virtual ~Sleep() = default;
        virtual void cancel() = 0;
        // Neither run nor cancelled yet.
        virtual bool isPending() const = 0;
    };

    virtual ~ContinuousClock() = default;

    // Time on this clock since an arbitrary origin.
    virtual std::chrono::nanoseconds now() const = 0;
    // Runs `fired` once `delay` has passed on this clock. A delay of zero
    // or less runs it at the next turn of the event loop.
    [[nodiscard]] virtual std::unique_ptr<Sleep> sleep(std::chrono::nanoseconds delay, std::function<void()> fired) = 0;

    // The process's clock: CLOCK_BOOTTIME timers.
    static ContinuousClock& system();
};

}  // namespace kestrand
