/*
 * Lists process ids and reads the details of one process from a /proc-shaped tree. process() reads
 * the files of one pid folder and hands their text to the static parsers, which touch no files and
 * can be used on their own. The stat and status files are required, while the exe link and cgroup
 * file may be missing. Nothing is cached: each call reads the tree anew, so a pid from
 * runningPIDs() may have no process left by the time process() is asked.
 */
#include "daemon/linux/LinuxProcessTable.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string>
#include <system_error>
#include <vector>

namespace kestrand {

namespace {

namespace fs = std::filesystem;

// The kernel adds this to the target of the exe link once the program's file has been unlinked.
constexpr std::string_view deletedMark = " (deleted)";

// /proc files are small; the limit only guards against a fixture or a
// kernel that hands out something unexpected.
std::optional<std::string> readSmallFile(const fs::path& path, std::size_t limit = 64 * 1024) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count == 0) break;
        if (count < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return std::nullopt;
        }
        text.append(buffer, static_cast<std::size_t>(count));
        // Text over the limit is refused whole, so the parsers are not handed a cut-off file.
        // Exactly limit bytes still pass.
        if (text.size() > limit) {
            ::close(fd);
            return std::nullopt;
        }
    }
    ::close(fd);
    return text;
}

std::optional<std::string> readLink(const fs::path& path) {
    std::vector<char> buffer(4096);
    for (;;) {
        const ssize_t length = ::readlink(path.c_str(), buffer.data(), buffer.size());
        if (length <= 0) return std::nullopt;
        // readlink() cuts a long target without saying so. Only a length below the buffer size
        // proves the target complete; a full buffer is doubled and read again, from 4096 up to
        // 65536 bytes, before giving up.
        if (static_cast<std::size_t>(length) < buffer.size()) {
            return std::string(buffer.data(), static_cast<std::size_t>(length));
        }
        if (buffer.size() >= 64 * 1024) return std::nullopt;
        buffer.resize(buffer.size() * 2);
    }
}

template <typename Number>
std::optional<Number> parseNumber(std::string_view text) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be the number: "12a" stops at the "a" and is refused, as are empty text
    // and values too large for the type. A minus sign is accepted only for signed types.
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// Runs of separators yield no empty fields: "a  b\n" gives "a" and "b". The views point into text,
// which must outlive them.
std::vector<std::string_view> splitFields(std::string_view text) {
    std::vector<std::string_view> fields;
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n')) ++at;
        const std::size_t start = at;
        while (at < text.size() && text[at] != ' ' && text[at] != '\t' && text[at] != '\n') ++at;
        if (at > start) fields.push_back(text.substr(start, at - start));
    }
    return fields;
}

// Empty lines are kept, but a final newline adds none: "a\n\nb\n" gives "a", "" and "b". These are
// views into text too.
std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> result;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        result.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return result;
}

}  // namespace

LinuxProcessTable::LinuxProcessTable(fs::path procRoot) : procRoot_(std::move(procRoot)) {}

std::vector<std::int32_t> LinuxProcessTable::runningPIDs() const {
    std::vector<std::int32_t> pids;
    std::error_code error;
    fs::directory_iterator entries(procRoot_, error);
    if (error) return pids;
    for (const fs::directory_iterator end; entries != end; entries.increment(error)) {
        if (error) return {};
        // The tree also holds names such as "self" and "meminfo"; they fail to parse as numbers
        // and are passed over.
        const auto pid = parseNumber<std::int32_t>(entries->path().filename().native());
        if (pid && *pid > 0) pids.push_back(*pid);
    }
    return pids;
}

std::optional<ProcessInfo> LinuxProcessTable::process(std::int32_t pid) const {
    if (pid <= 0) return std::nullopt;
    const fs::path folder = procRoot_ / std::to_string(pid);
    const auto statText = readSmallFile(folder / "stat");
    const auto statusText = readSmallFile(folder / "status");
    // A process that ends before both files are read gives no result rather than a half-filled
    // one.
    if (!statText || !statusText) return std::nullopt;
    const auto stat = parseStat(*statText);
    const auto uids = parseStatusUids(*statusText);
    if (!stat || !uids) return std::nullopt;

    ProcessInfo info;
    info.pid = pid;
    info.realUid = uids->real;
    info.effectiveUid = uids->effective;
    info.savedUid = uids->saved;
    info.comm = stat->comm;
    info.sessionID = stat->sessionID;
    info.startTime = stat->startTime;
    // The link may be unreadable, as it is for kernel threads or without sufficient rights. The
    // process is still reported, with executable left at its initial value.
    if (auto link = readLink(folder / "exe")) {
        // "/usr/bin/foo (deleted)" becomes "/usr/bin/foo" with executableDeleted set. The size
        // test keeps a target made of the mark alone from turning into an empty path.
        if (link->size() > deletedMark.size() && link->ends_with(deletedMark)) {
            link->resize(link->size() - deletedMark.size());
            info.executableDeleted = true;
        }
        info.executable = std::move(*link);
    }
    if (const auto cgroupText = readSmallFile(folder / "cgroup")) {
        info.cgroup = parseCgroup(*cgroupText).value_or("");
    }
    return info;
}

std::optional<LinuxProcessTable::Stat> LinuxProcessTable::parseStat(std::string_view text) {
    // "pid (comm) state ppid pgrp session ...": comm may hold spaces and
    // parentheses itself, so it ends at the last ")".
    const std::size_t open = text.find('(');
    const std::size_t close = text.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
    const auto fields = splitFields(text.substr(close + 1));
    // fields[0] is the third field of the line (state); session is the
    // sixth, starttime the twenty-second.
    constexpr std::size_t sessionIndex = 6 - 3;
    constexpr std::size_t startTimeIndex = 22 - 3;
    // Twenty fields are needed after comm, since starttime has index 19. The later fields are not
    // looked at, so a line may be longer.
    if (fields.size() <= startTimeIndex) return std::nullopt;
    const auto session = parseNumber<std::int32_t>(fields[sessionIndex]);
    const auto startTime = parseNumber<std::uint64_t>(fields[startTimeIndex]);
    if (!session || !startTime) return std::nullopt;
    // For "7 (a) b) S 1 7 5 ..." comm is "a) b", and fields[3] gives session 5.
    return Stat{std::string(text.substr(open + 1, close - open - 1)), *session, *startTime};
}

std::optional<LinuxProcessTable::Uids> LinuxProcessTable::parseStatusUids(std::string_view text) {
    for (const auto line : lines(text)) {
        if (!line.starts_with("Uid:")) continue;
        const auto fields = splitFields(line.substr(4));
        // The line lists real, effective, saved and filesystem uid; the fourth is not used.
        // "Uid:\t1000\t0\t0\t0" gives real 1000, effective 0 and saved 0.
        if (fields.size() < 3) return std::nullopt;
        const auto real = parseNumber<std::uint32_t>(fields[0]);
        const auto effective = parseNumber<std::uint32_t>(fields[1]);
        const auto saved = parseNumber<std::uint32_t>(fields[2]);
        if (!real || !effective || !saved) return std::nullopt;
        return Uids{*real, *effective, *saved};
    }
    return std::nullopt;
}

std::optional<std::string> LinuxProcessTable::parseCgroup(std::string_view text) {
    std::optional<std::string> systemdV1;
    for (const auto line : lines(text)) {
        // The unified entry wins wherever it stands: "1:name=systemd:/a" followed by "0::/b" gives
        // "/b". That is why a systemd v1 match is only remembered until all lines are seen. Only
        // the prefix is cut, so colons within the path survive.
        if (line.starts_with("0::")) return std::string(line.substr(3));
        const std::size_t first = line.find(':');
        if (first == std::string_view::npos) continue;
        const auto rest = line.substr(first + 1);
        if (rest.starts_with("name=systemd:") && !systemdV1) {
            systemdV1 = std::string(rest.substr(std::string_view("name=systemd:").size()));
        }
    }
    return systemdV1;
}

}  // namespace kestrand
