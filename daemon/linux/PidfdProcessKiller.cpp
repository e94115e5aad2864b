#include "daemon/linux/PidfdProcessKiller.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace kestrand {

namespace {

// Through syscall(2): glibc 2.36's <sys/pidfd.h> cannot be used from C++
// (its declarations lack C linkage).
int pidfdOpen(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0u)); }

int pidfdSendSignal(int pidfd, int signal) {
    return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0u));
}

class Pidfd {
public:
    explicit Pidfd(pid_t pid) : fd_(pidfdOpen(pid)), error_(fd_ < 0 ? errno : 0) {}
    ~Pidfd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Pidfd(const Pidfd&) = delete;
    Pidfd& operator=(const Pidfd&) = delete;

    int get() const { return fd_; }
    int error() const { return error_; }

private:
    int fd_;
    int error_;
};

}  // namespace

bool PidfdProcessKiller::isSameProcess(const ProcessInfo& expected, const ProcessInfo& now) {
    return now.pid == expected.pid && now.startTime == expected.startTime && now.realUid == expected.realUid &&
           now.effectiveUid == expected.effectiveUid && now.savedUid == expected.savedUid &&
           now.executable == expected.executable;
}

KillResult PidfdProcessKiller::kill(const ProcessInfo& expected) {
    if (expected.pid <= 1) return {KillResult::Outcome::gone, 0};
    const Pidfd pinned(expected.pid);
    if (pinned.get() < 0) {
        if (pinned.error() == ESRCH) return {KillResult::Outcome::gone, 0};
        return {KillResult::Outcome::failed, pinned.error()};
    }
    // The pin may have caught a newer process that took over the id after
    // the sweep looked; it must still be the one that was judged.
    const auto now = table_.process(expected.pid);
    if (!now || !isSameProcess(expected, *now)) return {KillResult::Outcome::gone, 0};
    if (pidfdSendSignal(pinned.get(), SIGKILL) == 0) return {KillResult::Outcome::killed, 0};
    const int error = errno;
    if (error == ESRCH) return {KillResult::Outcome::gone, 0};
    return {KillResult::Outcome::failed, error};
}

}  // namespace kestrand
