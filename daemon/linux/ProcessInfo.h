#pragma once
// What the service knows of one running process, read from /proc/<pid>.

#include <cstdint>
#include <optional>
#include <string>

namespace kestrand {

struct ProcessInfo {
    std::int32_t pid = 0;
    // Real, effective and saved user ids.
    std::uint32_t realUid = 0;
    std::uint32_t effectiveUid = 0;
    std::uint32_t savedUid = 0;
    // The executable's path as the kernel gives it, without the " (deleted)"
    // mark; none for kernel threads and processes whose link cannot be read.
    std::optional<std::string> executable;
    bool executableDeleted = false;
    // The command name (at most 15 bytes, as the kernel keeps it).
    std::string comm;
    // The session id; a process whose pid equals it leads its session.
    std::int32_t sessionID = 0;
    // Start time in clock ticks after boot: with the pid, it names one
    // process for good, since a reused pid starts later.
    std::uint64_t startTime = 0;
    // The process's path in the unified cgroup hierarchy, such as
    // "/user.slice/user-1000.slice/user@1000.service/app.slice/app-gnome-firefox-4242.scope".
    std::string cgroup;

    // All three user ids are uid.
    bool runsOnlyAs(std::uint32_t uid) const { return realUid == uid && effectiveUid == uid && savedUid == uid; }
    bool leadsSession() const { return pid > 0 && pid == sessionID; }

    friend bool operator==(const ProcessInfo&, const ProcessInfo&) = default;
};

}  // namespace kestrand
