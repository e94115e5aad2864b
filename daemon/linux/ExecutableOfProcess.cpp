/*
 * Resolves a process id to its program's path by reading the /proc link, giving none whenever the
 * link yields no usable path.
 */
#include "daemon/linux/ExecutableOfProcess.h"

#include <unistd.h>

#include <array>
#include <string>
#include <string_view>

namespace kestrand {

std::optional<std::filesystem::path> executableOfProcess(std::int32_t pid) {
    if (pid <= 0) return std::nullopt;
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    std::array<char, 4096> buffer{};
    const ssize_t length = ::readlink(link.c_str(), buffer.data(), buffer.size());
    // readlink cuts a long path silently, so a full buffer counts as cut: 4095 bytes is the
    // longest path accepted.
    if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) return std::nullopt;
    const std::string_view path(buffer.data(), static_cast<std::size_t>(length));
    constexpr std::string_view deleted = " (deleted)";
    // A file whose real name ends this way is refused too.
    if (path.size() >= deleted.size() && path.substr(path.size() - deleted.size()) == deleted) return std::nullopt;
    return std::filesystem::path(std::string(path));
}

}  // namespace kestrand
