/*
 * Turns two kernel descriptors into handler calls: a timerfd reports a reached time or a set
 * clock, inotify a changed zone. arm keeps the requested time in armed_ and programs the timer;
 * timerReady reads that field to tell a real deadline from the far-ahead wait, and to program the
 * same time again after a cancellation.
 */
#include "app/core/linux/TimerfdWallClockTimer.h"

#include <QSocketNotifier>

#include <sys/inotify.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/Log.h"

namespace kestrand {

namespace {

// Disarmed, the timer still waits this far ahead so that a clock that is
// set keeps being reported.
constexpr double farAhead = 365.0 * 86400.0;

}  // namespace

TimerfdWallClockTimer::TimerfdWallClockTimer(QObject* parent) : QObject(parent) {
    timer_ = ::timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (timer_ >= 0) {
        timerNotifier_ = new QSocketNotifier(timer_, QSocketNotifier::Read, this);
        connect(timerNotifier_, &QSocketNotifier::activated, this, [this] { timerReady(); });
    } else {
        Log("notifications").error("The app cannot make a wall-clock timer: {}", std::strerror(errno));
    }
    watch_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // The folder is watched because an inotify watch belongs to an inode: one on the file itself
    // would stay with the replaced file.
    if (watch_ >= 0 &&
        ::inotify_add_watch(watch_, "/etc", IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE | IN_DELETE | IN_ATTRIB) >= 0) {
        watchNotifier_ = new QSocketNotifier(watch_, QSocketNotifier::Read, this);
        connect(watchNotifier_, &QSocketNotifier::activated, this, [this] { zoneReady(); });
    }
    // Starts the far-ahead wait at once, so a set clock is noticed before the first real deadline.
    arm(std::nullopt);
}

TimerfdWallClockTimer::~TimerfdWallClockTimer() {
    // The notifiers go before their descriptors are closed; left to QObject's child cleanup, they
    // would outlive them.
    delete timerNotifier_;
    delete watchNotifier_;
    if (timer_ >= 0) ::close(timer_);
    if (watch_ >= 0) ::close(watch_);
}

void TimerfdWallClockTimer::arm(std::optional<Date> at) {
    armed_ = at;
    if (timer_ < 0) return;
    const double unix = (at ? *at : Date::now().adding(farAhead)).unixSeconds();
    itimerspec spec{};
    // An it_value of zero would disarm the timer, hence the floor of 1 second; a time already past
    // expires at once. 1700000000.25 becomes 1700000000 s and 250000000 ns.
    const double whole = std::floor(std::max(unix, 1.0));
    spec.it_value.tv_sec = static_cast<time_t>(whole);
    spec.it_value.tv_nsec = static_cast<long>((std::max(unix, 1.0) - whole) * 1e9);
    ::timerfd_settime(timer_, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &spec, nullptr);
}

void TimerfdWallClockTimer::timerReady() {
    std::uint64_t expirations = 0;
    const ssize_t got = ::read(timer_, &expirations, sizeof expirations);
    if (got < 0 && errno == ECANCELED) {
        // The clock was set: the timer is cancelled and must be armed anew.
        arm(armed_);
        if (handlers_.clockChanged) handlers_.clockChanged();
        return;
    }
    if (got != sizeof expirations) return;
    // The far-ahead wait ran out with no deadline set: begin another, and tell no handler.
    if (!armed_) {
        arm(std::nullopt);
        return;
    }
    if (handlers_.fired) handlers_.fired();
}

void TimerfdWallClockTimer::zoneReady() {
    alignas(inotify_event) char buffer[4096];
    bool zone = false;
    // Reads until the non-blocking descriptor is empty, so a burst of events leads to one
    // zoneChanged call.
    for (;;) {
        const ssize_t got = ::read(watch_, buffer, sizeof buffer);
        if (got <= 0) break;
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->len > 0) {
                const std::string_view name(event->name);
                if (name == "localtime" || name == "timezone") zone = true;
            }
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    if (zone && handlers_.zoneChanged) handlers_.zoneChanged();
}

}  // namespace kestrand
