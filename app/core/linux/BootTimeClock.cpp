/*
 * Implements sleeps that count time spent in suspend, by pairing a boot-time timerfd with a Qt
 * socket notifier. BootTimeClock::sleep hands out a TimerfdSleep, which the caller owns;
 * destroying it ends the wait without a call. Expiry, cancel and destruction all release the timer
 * through stop(). The notifier needs a running event loop on its thread.
 */
#include "app/core/linux/BootTimeClock.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <cstdint>
#include <ctime>

#include "platform/Log.h"

namespace kestrand {

namespace {

// A non-empty fired_ is what makes a sleep pending. It is emptied before the callback runs, so a
// sleep calls back at most once.
class TimerfdSleep : public ContinuousClock::Sleep {
public:
    TimerfdSleep(std::chrono::nanoseconds delay, std::function<void()> fired) : fired_(std::move(fired)) {
        fd_ = ::timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC);
        if (fd_ < 0) {
            // Without a timer the wait still has to end: the monotonic Qt
            // timer is the nearest thing (it stops while suspended).
            Log("daemon").error("The app cannot make a boot-time timer: errno {}", errno);
            fallback_ = new QTimer();
            fallback_->setSingleShot(true);
            QObject::connect(fallback_, &QTimer::timeout, [this] { fire(); });
            fallback_->start(static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(delay).count()));
            return;
        }
        const auto count = std::max<std::int64_t>(delay.count(), 1);  // zero would disarm
        itimerspec spec{};
        // The kernel wants nanoseconds below one second: 1,500,000,000 splits into 1 s and
        // 500,000,000 ns. The zero flags below make the time relative to now.
        spec.it_value.tv_sec = static_cast<time_t>(count / 1'000'000'000);
        spec.it_value.tv_nsec = static_cast<long>(count % 1'000'000'000);
        ::timerfd_settime(fd_, 0, &spec, nullptr);
        notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read);
        QObject::connect(notifier_, &QSocketNotifier::activated, [this] {
            std::uint64_t expirations = 0;
            // Reading takes the expiry off the descriptor; as it is non-blocking, the read cannot
            // hang the event loop.
            [[maybe_unused]] const auto ignored = ::read(fd_, &expirations, sizeof expirations);
            fire();
        });
    }

    ~TimerfdSleep() override { stop(); }

    void cancel() override {
        fired_ = nullptr;
        stop();
    }

    bool isPending() const override { return static_cast<bool>(fired_); }

private:
    void fire() {
        // The callback moves to a local because the member may die during the call. A moved-from
        // std::function has an unspecified value, hence the explicit null.
        auto fired = std::move(fired_);
        fired_ = nullptr;
        stop();
        // The callback may destroy this object; nothing touches it after.
        if (fired) fired();
    }

    // Repeated calls are harmless, since each resource is reset once released. This often runs
    // inside the notifier's or timer's own signal, so they are deleted later, not at once.
    // Disconnecting matters because their lambdas hold this object, which may be gone before the
    // deferred deletion. The notifier is disabled before its descriptor closes.
    void stop() {
        if (notifier_) {
            notifier_->setEnabled(false);
            notifier_->disconnect();
            notifier_->deleteLater();
            notifier_ = nullptr;
        }
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        if (fallback_) {
            fallback_->stop();
            fallback_->disconnect();
            fallback_->deleteLater();
            fallback_ = nullptr;
        }
    }

    std::function<void()> fired_;
    int fd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    QTimer* fallback_ = nullptr;
};

}  // namespace

std::chrono::nanoseconds BootTimeClock::now() const {
    timespec value{};
    ::clock_gettime(CLOCK_BOOTTIME, &value);
    return std::chrono::seconds(value.tv_sec) + std::chrono::nanoseconds(value.tv_nsec);
}

std::unique_ptr<ContinuousClock::Sleep> BootTimeClock::sleep(std::chrono::nanoseconds delay, std::function<void()> fired) {
    return std::make_unique<TimerfdSleep>(delay, std::move(fired));
}

ContinuousClock& ContinuousClock::system() {
    // One clock serves the whole process, made on the first call.
    static BootTimeClock clock;
    return clock;
}

}  // namespace kestrand
