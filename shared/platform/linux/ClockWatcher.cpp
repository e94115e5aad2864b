/*
 * Makes two kernel descriptors readable when wall-clock time shifts and turns their raw reads into
 * yes-or-no answers. The constructor sets up each watch separately, so one can fail while the
 * other works. A caller waits until a descriptor is readable, then calls the matching take method,
 * which empties it and reports whether the change matters. A descriptor of -1 marks a watch that
 * failed: its take method returns false and the destructor skips it.
 */
#include "platform/linux/ClockWatcher.h"

#include <sys/inotify.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <system_error>

#include <fmt/format.h>

namespace kestrand {

namespace {

std::string errorText(int error) { return std::error_code(error, std::generic_category()).message(); }

// Replacing a file by rename arrives as IN_MOVED_TO, writing in place as IN_CLOSE_WRITE.
// IN_ONLYDIR makes adding the watch fail when the path is not a folder.
constexpr std::uint32_t zoneEvents = IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE | IN_DELETE | IN_MOVED_FROM | IN_ONLYDIR;

}  // namespace

ClockWatcher::ClockWatcher(std::filesystem::path etcFolder) {
    clockFd_ = ::timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (clockFd_ < 0) {
        clockProblem_ = fmt::format("Kestrand cannot watch the clock: {}.", errorText(errno));
    } else if (!armClock()) {
        // The text is built before close(), which may overwrite errno.
        clockProblem_ = fmt::format("Kestrand cannot watch the clock: {}.", errorText(errno));
        ::close(clockFd_);
        clockFd_ = -1;
    }

    zoneFd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (zoneFd_ < 0) {
        zoneProblem_ = fmt::format("Kestrand cannot watch {} for time-zone changes: {}.", etcFolder.string(),
                                   errorText(errno));
    } else if (::inotify_add_watch(zoneFd_, etcFolder.c_str(), zoneEvents) < 0) {
        zoneProblem_ = fmt::format("Kestrand cannot watch {} for time-zone changes: {}.", etcFolder.string(),
                                   errorText(errno));
        ::close(zoneFd_);
        zoneFd_ = -1;
    }
}

ClockWatcher::~ClockWatcher() {
    if (clockFd_ >= 0) ::close(clockFd_);
    if (zoneFd_ >= 0) ::close(zoneFd_);
}

bool ClockWatcher::armClock() {
    // An absolute expiry that never comes: only a setting of the clock
    // ever wakes the descriptor.
    itimerspec spec{};
    spec.it_value.tv_sec = std::numeric_limits<time_t>::max();
    return ::timerfd_settime(clockFd_, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &spec, nullptr) == 0;
}

bool ClockWatcher::takeClockSet() {
    if (clockFd_ < 0) return false;
    std::uint64_t expirations = 0;
    const ssize_t count = ::read(clockFd_, &expirations, sizeof expirations);
    // With nothing pending, the non-blocking read fails with EAGAIN instead, which falls through
    // to false.
    if (count < 0 && errno == ECANCELED) {
        armClock();
        return true;
    }
    // An expiry cannot happen; if it did, the timer is spent and is armed
    // again all the same.
    if (count == static_cast<ssize_t>(sizeof expirations)) armClock();
    return false;
}

bool ClockWatcher::takeZoneChange() {
    if (zoneFd_ < 0) return false;
    bool changed = false;
    alignas(inotify_event) char buffer[4096];
    // Reads on after a match until the queue is empty; events left behind would keep the
    // descriptor readable and wake the waiter again.
    for (;;) {
        const ssize_t count = ::read(zoneFd_, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= count;) {
            inotify_event event;
            std::memcpy(&event, buffer + at, sizeof event);
            const char* name = buffer + at + sizeof(inotify_event);
            // An overflow event carries no name, so a lost zone change has to be assumed.
            if (event.mask & IN_Q_OVERFLOW) changed = true;
            // len counts the null bytes that pad the name, so strnlen finds its real end.
            if (event.len > 0 && isZoneFileName(std::string_view(name, ::strnlen(name, event.len)))) changed = true;
            // Records vary in length: a 16-byte header with len 16 puts the next one 32 bytes on.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event.len);
        }
    }
    return changed;
}

bool ClockWatcher::isZoneFileName(std::string_view name) { return name == "localtime" || name == "timezone"; }

}  // namespace kestrand
