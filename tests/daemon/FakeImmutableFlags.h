#pragma once
// Immutable flags over a made-up tree of paths, for the lock's logic.

#include <map>
#include <set>
#include <string>
#include <vector>

#include "daemon/linux/ImmutableFlags.h"

namespace kestrand::test {

class FakeImmutableFlags final : public ImmutableFlags {
public:
    // Adds an entry (a directory or regular file) without the flag.
    void add(const std::string& path, bool flagged = false) { flagged_[path] = flagged; }
    // The entry's flag can be read but not changed.
    void stick(const std::string& path) { stuck_.insert(path); }
    void unstick(const std::string& path) { stuck_.erase(path); }
    void setFlag(const std::string& path, bool flagged) { flagged_.at(path) = flagged; }
    bool flagged(const std::string& path) const { return flagged_.at(path); }

    FlagTreeReport setTree(const std::filesystem::path& root, bool immutable) override;
    FlagTreeReport readTree(const std::filesystem::path& root) override;

    std::vector<std::string> changes;  // "lock <root>" / "unlock <root>", in order

private:
    std::vector<std::string> entriesUnder(const std::string& root) const;

    std::map<std::string, bool> flagged_;
    std::set<std::string> stuck_;
};

}  // namespace kestrand::test
