/*
 * Keeps a current time that is read from a clock function and refreshed by tick(). With the system
 * clock, a single-shot timer calls tick() and is then set again; with a handed-in or installed
 * clock no timer runs, so the time moves only when tick() is called.
 */
#include "app/ui/common/logic/MinuteClock.h"

#include <cmath>

namespace kestrand::ui {

namespace {
MinuteClock::Clock& screenClock() {
    static MinuteClock::Clock clock;
    return clock;
}
}  // namespace

void MinuteClock::installScreenClock(Clock clock) { screenClock() = std::move(clock); }

MinuteClock::MinuteClock(Clock clock, QObject* parent) : QObject(parent), clock_(std::move(clock)) {
    if (!clock_) clock_ = screenClock();
    const bool system = !clock_;
    if (system) clock_ = [] { return Date::now(); };
    now_ = clock_();
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] {
        tick();
        scheduleNext();
    });
    if (system) scheduleNext();
}

void MinuteClock::tick() {
    now_ = clock_();
    emit minute();
}

void MinuteClock::scheduleNext() {
    // A little past the boundary, so that the new minute has begun.
    const double untilNext = 60.0 - std::fmod(clock_().unixSeconds(), 60.0);
    // At 42.5 s past the minute, 17.5 s remain, so the timer runs for 17505 ms.
    timer_.start(static_cast<int>(std::ceil(untilNext * 1000.0)) + 5);
}

}  // namespace kestrand::ui
