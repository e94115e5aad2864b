#pragma once
// Reads the immutable file flag that the service sets on the install prefix
// while anything blocks. Reading needs no privilege.

#include <filesystem>

namespace kestrand {

// True exactly when statx succeeds on the path itself (a symbolic link is
// not followed) and reports the flag; a path that cannot be read counts as
// unlocked.
bool hasImmutableFlag(const std::filesystem::path& path);

}  // namespace kestrand
