#pragma once
// Finds the process that holds a socket by its inode: the socket is a
// "socket:[inode]" link among some process's file descriptors under /proc,
// and the program is that process's /proc/<pid>/exe. Processes that held
// the last sockets found are looked at first (a browser opens many), then
// those of the socket's owner, then the others, each from the newest.
// Processes that vanish or cannot be read while the scan runs are passed
// over. The root is a parameter so that tests can give a tree of their own.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kestrand {

class ProcSocketScan {
public:
    explicit ProcSocketScan(std::filesystem::path root = "/proc");

    // The executable of a process holding the socket, with a " (deleted)"
    // suffix removed (a program replaced by an update while it runs).
    // `owner` is the socket's owner when known.
    std::optional<std::string> executableHolding(std::uint64_t inode, std::optional<uid_t> owner = std::nullopt);

private:
    // Takes a copy: remember() reorders the recent list.
    std::optional<std::string> firstHolder(std::vector<pid_t> pids, const std::string& link);
    // Every process but the recent ones, newest first.
    std::vector<pid_t> otherProcesses() const;
    std::optional<uid_t> ownerOf(pid_t pid) const;
    bool holds(pid_t pid, const std::string& link) const;
    std::optional<std::string> executableOf(pid_t pid) const;
    void remember(pid_t pid);

    static constexpr std::size_t remembered = 16;

    std::filesystem::path root_;
    std::deque<pid_t> recent_;
};

}  // namespace kestrand
