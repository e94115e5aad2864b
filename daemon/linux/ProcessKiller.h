#pragma once
// Ends a process with the kill signal, but only the very process that was
// looked at: a process id that the kernel has handed to another process
// since is never signalled.

#include "daemon/linux/ProcessInfo.h"

namespace kestrand {

struct KillResult {
    enum class Outcome {
        killed,  // the signal was sent
        gone,    // the process had ended, or its id now names another process
        failed,  // the kernel refused; error holds errno
    };
    Outcome outcome = Outcome::gone;
    int error = 0;
};

class ProcessKiller {
public:
    virtual ~ProcessKiller() = default;

    // Sends SIGKILL to expected.pid when that id still names a process with
    // the same start time, user ids and executable.
    virtual KillResult kill(const ProcessInfo& expected) = 0;
};

}  // namespace kestrand
