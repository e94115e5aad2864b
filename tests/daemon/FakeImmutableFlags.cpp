/*
 * Applies and reads flags on a map of paths and reports the result as counts plus the first
 * problem. Both operations pick their entries through entriesUnder, so they agree on what belongs
 * to a tree.
 */
#include "FakeImmutableFlags.h"

namespace kestrand::test {

std::vector<std::string> FakeImmutableFlags::entriesUnder(const std::string& root) const {
    std::vector<std::string> entries;
    for (const auto& [path, flag] : flagged_) {
        // The added slash keeps siblings out: for root /a/b, /a/b/c matches but /a/bc does not.
        if (path == root || path.starts_with(root + "/")) entries.push_back(path);
    }
    return entries;
}

FlagTreeReport FakeImmutableFlags::setTree(const std::filesystem::path& root, bool immutable) {
    changes.push_back((immutable ? "lock " : "unlock ") + root.string());
    FlagTreeReport report;
    report.rootMissing = flagged_.count(root.string()) == 0;
    for (const auto& path : entriesUnder(root.string())) {
        ++report.entries;
        // A stuck entry fails only if its flag would have to change; locking one that is already
        // flagged succeeds.
        if (stuck_.count(path) != 0 && flagged_[path] != immutable) {
            if (report.failures++ == 0) report.firstProblem = path + ": Operation not permitted";
        } else {
            flagged_[path] = immutable;
        }
        // Counts the state after the attempt, so a stuck entry that kept its flag during an unlock
        // is still counted.
        if (flagged_[path]) ++report.flagged;
    }
    if (report.rootMissing) {
        report.failures = 1;
        report.firstProblem = root.string() + ": No such file or directory";
    }
    return report;
}

FlagTreeReport FakeImmutableFlags::readTree(const std::filesystem::path& root) {
    FlagTreeReport report;
    report.rootMissing = flagged_.count(root.string()) == 0;
    for (const auto& path : entriesUnder(root.string())) {
        ++report.entries;
        if (flagged_[path]) ++report.flagged;
    }
    if (report.rootMissing) {
        report.failures = 1;
        report.firstProblem = root.string() + ": No such file or directory";
    }
    return report;
}

}  // namespace kestrand::test
