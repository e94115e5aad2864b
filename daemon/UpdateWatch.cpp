/*
 * Polls the executable's fingerprint and asks for an exit once the same changed value is read
 * twice in a row. start() arms the timer; each tick runs the check, then arms the next one until
 * an exit has been requested. The timer's handlers run on the strand, one at a time, and pending_
 * carries the candidate between ticks.
 */
#include "daemon/UpdateWatch.h"

#include "daemon/ServiceValues.h"

namespace kestrand {

UpdateWatch::UpdateWatch(asio::any_io_executor executor, std::optional<std::string> executablePath,
                         std::string startFingerprint, std::function<void()> requestExit,
                         std::chrono::milliseconds interval, Fingerprinter fingerprint)
    : strand_(asio::make_strand(std::move(executor))),
      executablePath_(std::move(executablePath)),
      startFingerprint_(std::move(startFingerprint)),
      requestExit_(std::move(requestExit)),
      interval_(interval),
      fingerprint_(fingerprint ? std::move(fingerprint) : Fingerprinter(&ServiceValues::fileFingerprint)) {}

UpdateWatch::~UpdateWatch() {
    if (timer_) timer_->cancel();
}

bool UpdateWatch::start() {
    if (startFingerprint_ == ServiceValues::unavailable) {
        log_.error("The daemon cannot read its executable. It does not watch for updates.");
        return false;
    }
    log_.notice("The daemon watches {} for updates.", executablePath_.value_or(""));
    if (timer_) return true;
    timer_ = std::make_unique<asio::steady_timer>(strand_);
    timer_->expires_after(interval_);
    scheduleTick();
    return true;
}

void UpdateWatch::scheduleTick() {
    // Cancelling cannot recall a handler already queued with success; the expired weak_ptr makes
    // that one return before it touches a member.
    const std::weak_ptr<int> alive = alive_;
    timer_->async_wait([this, alive](const std::error_code& error) {
        if (error || alive.expired()) return;
        checkExecutableFingerprint();
        if (exitRequested_) return;
        // Fixed rate from the first tick on, as long as ticks keep up.
        auto next = timer_->expiry() + interval_;
        const auto now = asio::steady_timer::clock_type::now();
        // With a 30 s interval, a handler running 70 s after its expiry sets the next tick 30 s
        // from now, so missed ticks do not follow in a burst.
        if (next < now) next = now + interval_;
        timer_->expires_at(next);
        scheduleTick();
    });
}

void UpdateWatch::checkExecutableFingerprint() {
    if (exitRequested_) return;
    if (!executablePath_) {
        pending_.reset();
        return;
    }
    // A file that cannot be read may be in the middle of its replacement:
    // the count starts over.
    const auto now = fingerprint_(executablePath_);
    if (!now || *now == startFingerprint_) {
        pending_.reset();
        return;
    }
    // With start value A, readings B, C, C request the exit at the third; B, none, B do not, as
    // the gap clears pending_.
    if (pending_ == now) {
        log_.notice("A new daemon executable is on disk. The daemon exits, so systemd starts the new one.");
        // Set before the callback, so a call back into this check cannot request a second exit.
        exitRequested_ = true;
        if (requestExit_) requestExit_();
        return;
    }
    pending_ = now;
}

}  // namespace kestrand
