#pragma once
// The executable of a running process, from /proc/<pid>/exe.

#include <cstdint>
#include <filesystem>
#include <optional>

namespace kestrand {

// None for a process id of 0 or less, a process that is gone, a kernel
// thread, or an executable that was deleted or replaced since it started
// (the kernel then marks the path " (deleted)", and that path names a
// different file or none).
std::optional<std::filesystem::path> executableOfProcess(std::int32_t pid);

}  // namespace kestrand
