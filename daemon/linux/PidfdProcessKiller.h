#pragma once
// Kills through a pidfd: the descriptor pins the process, the process is
// looked at again through its id after the pin, and the signal goes to the
// pinned process. If the id was reused in between, the pinned process is
// gone and the signal reaches nobody.

#include "daemon/linux/ProcessKiller.h"
#include "daemon/linux/ProcessTable.h"

namespace kestrand {

class PidfdProcessKiller final : public ProcessKiller {
public:
    explicit PidfdProcessKiller(const ProcessTable& table) : table_(table) {}

    KillResult kill(const ProcessInfo& expected) override;

    // Whether a fresh reading is the same process as the one looked at.
    static bool isSameProcess(const ProcessInfo& expected, const ProcessInfo& now);

private:
    const ProcessTable& table_;
};

}  // namespace kestrand
