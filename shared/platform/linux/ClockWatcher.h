#pragma once
// Tells when the wall clock is set and when the time zone changes, so that
// anything planned in wall-clock time can be looked at again at once:
//   - a CLOCK_REALTIME timerfd armed far in the future with
//     TFD_TIMER_CANCEL_ON_SET: the kernel cancels it (a read fails with
//     ECANCELED) whenever the clock is set;
//   - inotify on /etc for "localtime" and "timezone" being created,
//     replaced, written or removed.
// Both descriptors are non-blocking and can be waited on by any event loop
// (AsioClockWatcher does so with Asio). Nothing here throws.

#include <filesystem>
#include <string>
#include <string_view>

namespace kestrand {

enum class ClockChange { clockSet, timeZone };

class ClockWatcher {
public:
    // A watch that cannot be made leaves its descriptor at -1 and says why.
    explicit ClockWatcher(std::filesystem::path etcFolder = "/etc");
    ~ClockWatcher();
    ClockWatcher(const ClockWatcher&) = delete;
    ClockWatcher& operator=(const ClockWatcher&) = delete;

    int clockDescriptor() const { return clockFd_; }
    int zoneDescriptor() const { return zoneFd_; }
    // Empty when the watch works; else a sentence that names the failure.
    const std::string& clockProblem() const { return clockProblem_; }
    const std::string& zoneProblem() const { return zoneProblem_; }

    // Reads what the clock descriptor holds: true when the clock was set
    // since the last call. The timer is armed again, so the next setting
    // is seen too.
    bool takeClockSet();
    // Reads every pending event of the zone descriptor: true when one of
    // them concerns a zone file (or events were lost).
    bool takeZoneChange();

    // "localtime" and "timezone".
    static bool isZoneFileName(std::string_view name);

private:
    bool armClock();

    int clockFd_ = -1;
    int zoneFd_ = -1;
    std::string clockProblem_;
    std::string zoneProblem_;
};

}  // namespace kestrand
