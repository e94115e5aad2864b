#pragma once
// Records kills; a killed process leaves the table it was given, as it
// would leave the kernel's.

#include <map>
#include <vector>

#include "daemon/linux/ProcessKiller.h"
#include "tests/daemon/FakeProcessTable.h"

namespace kestrand::test {

class FakeProcessKiller final : public ProcessKiller {
public:
    explicit FakeProcessKiller(FakeProcessTable* table = nullptr) : table_(table) {}

    // The outcome the next kills of this process get (default: killed).
    void answer(std::int32_t pid, KillResult result) { answers_[pid] = result; }

    KillResult kill(const ProcessInfo& expected) override {
        killed.push_back(expected.pid);
        const auto found = answers_.find(expected.pid);
        const KillResult result = found == answers_.end() ? KillResult{KillResult::Outcome::killed, 0} : found->second;
        if (result.outcome == KillResult::Outcome::killed && table_) table_->remove(expected.pid);
        return result;
    }

    std::vector<std::int32_t> killed;  // every pid asked for, in order

private:
    FakeProcessTable* table_;
    std::map<std::int32_t, KillResult> answers_;
};

}  // namespace kestrand::test
