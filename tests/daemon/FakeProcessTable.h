/*
 * Keeps process records by pid beside a separate list of pids, since a map alone would list them
 * by number and lose the order of adding. Adding and removing must change both together, so that
 * each listed pid can be looked up.
 */
#pragma once
// A process table held in memory, in the order processes were added.

#include <algorithm>
#include <map>
#include <vector>

#include "daemon/linux/ProcessTable.h"

namespace kestrand::test {

class FakeProcessTable final : public ProcessTable {
public:
    void add(const ProcessInfo& process) {
        // Adding a known pid again replaces its record but keeps its place in the list, without a
        // duplicate.
        if (!processes_.count(process.pid)) order_.push_back(process.pid);
        processes_[process.pid] = process;
    }
    void remove(std::int32_t pid) {
        processes_.erase(pid);
        std::erase(order_, pid);
    }
    bool has(std::int32_t pid) const { return processes_.count(pid) > 0; }

    std::vector<std::int32_t> runningPIDs() const override {
        ++listings;
        return order_;
    }
    std::optional<ProcessInfo> process(std::int32_t pid) const override {
        const auto found = processes_.find(pid);
        if (found == processes_.end()) return std::nullopt;
        return found->second;
    }

    mutable int listings = 0;

private:
    std::map<std::int32_t, ProcessInfo> processes_;
    std::vector<std::int32_t> order_;
};

// A process of the user, running the executable, in the cgroup.
inline ProcessInfo userProcess(std::int32_t pid, std::uint32_t uid, std::string executable, std::string cgroup = "",
                               std::string comm = "") {
    ProcessInfo process;
    process.pid = pid;
    process.realUid = process.effectiveUid = process.savedUid = uid;
    // Without a given comm, the file name is cut to 15 characters, the longest the Linux kernel
    // keeps: /usr/lib/gnome-terminal-server gives gnome-terminal-. This has to happen before the
    // executable is moved from below.
    if (comm.empty()) {
        const auto slash = executable.rfind('/');
        comm = executable.substr(slash == std::string::npos ? 0 : slash + 1, 15);
    }
    process.executable = std::move(executable);
    process.comm = std::move(comm);
    process.sessionID = 1;
    // Derived from the pid, so that different processes get different start times: pid 42 gets
    // 1042.
    process.startTime = 1000 + static_cast<std::uint64_t>(pid);
    process.cgroup = std::move(cgroup);
    return process;
}

}  // namespace kestrand::test
