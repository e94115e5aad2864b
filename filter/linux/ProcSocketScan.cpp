/*
 * Searches a tree laid out like /proc for a process that has a given socket among its descriptors,
 * and returns the path of its program. executableHolding() turns the inode into link text and
 * passes lists of pids, likeliest first, to firstHolder(), which stops at the first process that
 * both holds the link and has a readable program. Each hit moves to the front of recent_, the list
 * that the next search tries first. What cannot be opened or read counts as no match, so the
 * search goes on. recent_ has no lock, so calls on one object must not overlap.
 */
#include "filter/linux/ProcSocketScan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <functional>
#include <memory>
#include <vector>

#include <fmt/format.h>

namespace kestrand {

namespace {

// The whole name must be a positive number: "1234" gives 1234, while "self", "12a" and "0" give
// nothing.
std::optional<pid_t> pidNamed(const char* name) {
    pid_t pid = 0;
    const char* end = name + std::char_traits<char>::length(name);
    auto [at, error] = std::from_chars(name, end, pid);
    if (error != std::errc() || at != end || pid <= 0) return std::nullopt;
    return pid;
}

struct DirectoryCloser {
    void operator()(DIR* directory) const { closedir(directory); }
};
using Directory = std::unique_ptr<DIR, DirectoryCloser>;

std::optional<std::string> readLinkAt(int directory, const char* name) {
    std::array<char, 4096> target{};
    ssize_t length = ::readlinkat(directory, name, target.data(), target.size());
    // readlinkat cuts a long target without saying so, so a result that fills the buffer is
    // refused as possibly cut; 4095 bytes is the longest accepted.
    if (length < 0 || static_cast<std::size_t>(length) >= target.size()) return std::nullopt;
    return std::string(target.data(), static_cast<std::size_t>(length));
}

}  // namespace

ProcSocketScan::ProcSocketScan(std::filesystem::path root) : root_(std::move(root)) {}

std::optional<std::string> ProcSocketScan::executableHolding(std::uint64_t inode, std::optional<uid_t> owner) {
    // Inode 4242 gives "socket:[4242]", the exact text that holds() compares with each link.
    const std::string link = fmt::format("socket:[{}]", inode);
    if (auto found = firstHolder(std::vector<pid_t>(recent_.begin(), recent_.end()), link)) return found;
    auto pids = otherProcesses();
    // The socket's owner runs the program that holds it, almost always:
    // looking at that user's processes first skips most of a desktop's.
    if (owner) {
        // Stable, so both parts stay newest first: 90, 80, 70 with only 80 the owner's becomes 80,
        // 90, 70. A process whose owner cannot be read lands in the second part and is still
        // searched.
        auto owners = std::stable_partition(pids.begin(), pids.end(), [&](pid_t pid) { return ownerOf(pid) == owner; });
        if (auto found = firstHolder(std::vector<pid_t>(pids.begin(), owners), link)) return found;
        pids.erase(pids.begin(), owners);
    }
    return firstHolder(pids, link);
}

std::optional<std::string> ProcSocketScan::firstHolder(std::vector<pid_t> pids, const std::string& link) {
    for (pid_t pid : pids) {
        if (!holds(pid, link)) continue;
        // A process without a readable program (one that just exited) may
        // share the socket with one that has it.
        if (auto executable = executableOf(pid)) {
            remember(pid);
            return executable;
        }
    }
    return std::nullopt;
}

std::vector<pid_t> ProcSocketScan::otherProcesses() const {
    // Newest first: a program that opens a connection and is gone soon
    // after is most likely a new one, and long-lived ones come back
    // through the recent list.
    std::vector<pid_t> pids;
    Directory proc(opendir(root_.c_str()));
    if (!proc) return pids;
    while (dirent* entry = readdir(proc.get())) {
        auto pid = pidNamed(entry->d_name);
        // Recent pids were already tried by the first pass.
        if (pid && std::find(recent_.begin(), recent_.end(), *pid) == recent_.end()) pids.push_back(*pid);
    }
    // A higher pid is taken as newer, which holds until the kernel's numbers wrap round.
    std::sort(pids.begin(), pids.end(), std::greater<>());
    return pids;
}

std::optional<uid_t> ProcSocketScan::ownerOf(pid_t pid) const {
    struct stat status {};
    if (::stat((root_ / std::to_string(pid)).c_str(), &status) != 0) return std::nullopt;
    return status.st_uid;
}

bool ProcSocketScan::holds(pid_t pid, const std::string& link) const {
    auto path = root_ / std::to_string(pid) / "fd";
    int fds = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fds < 0) return false;
    // On success the stream owns fds and closes it, yet fds stays usable for reading links while
    // the stream lives. On failure it must be closed here.
    Directory directory(fdopendir(fds));
    if (!directory) {
        ::close(fds);
        return false;
    }
    while (dirent* entry = readdir(directory.get())) {
        if (entry->d_name[0] == '.') continue;
        auto target = readLinkAt(fds, entry->d_name);
        if (target && *target == link) return true;
    }
    return false;
}

std::optional<std::string> ProcSocketScan::executableOf(pid_t pid) const {
    auto directory = root_ / std::to_string(pid);
    int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    // Read relative to the opened directory, so a pid reused meanwhile cannot bring in another
    // process's program.
    auto executable = readLinkAt(fd, "exe");
    ::close(fd);
    if (!executable || executable->empty()) return std::nullopt;
    constexpr std::string_view deleted = " (deleted)";
    if (executable->ends_with(deleted)) executable->resize(executable->size() - deleted.size());
    return executable;
}

void ProcSocketScan::remember(pid_t pid) {
    // Taking out the old entry first keeps each pid in the list once: remembering 7 in 5, 9, 7
    // gives 7, 5, 9. The list grows by one at most, so a single pop keeps the limit.
    recent_.erase(std::remove(recent_.begin(), recent_.end(), pid), recent_.end());
    recent_.push_front(pid);
    if (recent_.size() > remembered) recent_.pop_back();
}

}  // namespace kestrand
