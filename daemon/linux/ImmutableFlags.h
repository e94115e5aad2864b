#pragma once
// The immutable file flag over a whole install tree. The walk never follows
// a symbolic link and never leaves the root's filesystem; it touches
// directories and regular files and skips every other kind of entry.

#include <cstddef>
#include <filesystem>
#include <string>

namespace kestrand {

struct FlagTreeReport {
    std::size_t entries = 0;   // directories and regular files reached
    std::size_t flagged = 0;   // of them, those that carry the flag afterwards
    std::size_t failures = 0;  // entries whose flag could not be read or changed
    std::string firstProblem;  // path and reason of the first failure
    bool rootMissing = false;  // nothing exists at the root path

    bool allFlagged() const { return failures == 0 && entries > 0 && flagged == entries; }
    bool noneFlagged() const { return failures == 0 && entries > 0 && flagged == 0; }
};

class ImmutableFlags {
public:
    virtual ~ImmutableFlags() = default;

    // Sets or clears the flag on root and everything beneath it. An entry
    // that fails does not stop the walk: the rest is still changed.
    virtual FlagTreeReport setTree(const std::filesystem::path& root, bool immutable) = 0;
    // Reads the flag on the same entries, changing nothing.
    virtual FlagTreeReport readTree(const std::filesystem::path& root) = 0;
};

}  // namespace kestrand
