/*
 * Sets and clears the immutable flag on an install tree and judges the outcome from the counts in
 * the tree report. The ensure methods read the disk first and fall through to lockApp() or
 * unlockApp(), which check the path and hand over to change(). Refusals and failures pass through
 * logFailure(), which remembers the last text.
 */
#include "daemon/AppBundleLock.h"

#include "daemon/linux/ExecutableOfProcess.h"
#include "messages/Identifiers.h"

namespace kestrand {

namespace fs = std::filesystem;

AppBundleLock::AppBundleLock(InstallLayout own, ImmutableFlags& flags, ExecutableLookup executableOf,
                             FileReader read)
    : own_(std::move(own)), flags_(flags), executableOf_(std::move(executableOf)), read_(std::move(read)) {}

AppBundleLock AppBundleLock::forRunningService(ImmutableFlags& flags) {
    return AppBundleLock(InstallLayout::ofRunningProgram(), flags, executableOfProcess, InfoFile::systemReader());
}

std::optional<std::string> AppBundleLock::clientAppPath(std::int32_t pid) const {
    if (pid <= 0) return std::nullopt;
    const auto executable = executableOf_(pid);
    // Both paths are normalised as text only, so "bin/../bin" is folded but symbolic links are not
    // followed here.
    if (!executable || executable->lexically_normal() != own_.appExecutable().lexically_normal()) {
        return std::nullopt;
    }
    const auto info = read_(own_.infoFile(ids::appProgram));
    if (!info || InfoFile::bundleIdentifier(*info) != std::string(ids::appBundleID)) return std::nullopt;
    // The answer is the service's own prefix, not a path taken from the client, so it has the
    // spelling that isOwnPrefix() compares with.
    return own_.prefix().string();
}

bool AppBundleLock::isOwnPrefix(const std::string& path) const {
    return own_.isDedicated() && fs::path(path) == own_.prefix();
}

bool AppBundleLock::lockApp(const std::string& path) {
    if (!isOwnPrefix(path)) {
        logFailure(fmt::format("The daemon does not lock {}: it is not the daemon's own install prefix.", path));
        return false;
    }
    return change(path, true);
}

bool AppBundleLock::unlockApp(const std::string& path) {
    // Unlocking is wider than locking: any dedicated prefix will do, not just the service's own.
    if (!InstallLayout(path).isDedicated()) {
        logFailure(fmt::format("The daemon does not unlock {}: it is not an install prefix of its own.", path));
        return false;
    }
    return change(path, false);
}

bool AppBundleLock::change(const std::string& path, bool immutable) {
    const FlagTreeReport report = flags_.setTree(path, immutable);
    const bool done = immutable ? report.allFlagged() : report.noneFlagged();
    if (done) {
        // Forgetting the last failure on success means the same failure is logged again if it
        // returns later.
        lastFailure_.clear();
        if (immutable) {
            log_.notice("The daemon locks {}.", path);
        } else {
            log_.notice("The daemon unlocks {}.", path);
        }
        return true;
    }
    if (report.rootMissing) {
        // Nothing to count: "1 of 0 entries fail" would say nothing useful.
        logFailure(fmt::format("The daemon cannot {} {}: the folder does not exist.", immutable ? "lock" : "unlock",
                               path));
        return false;
    }
    // The change can fall short with no failures counted; the fallback text then gives the reason.
    const std::string problem = report.failures > 0 ? report.firstProblem : "it holds nothing to flag";
    logFailure(fmt::format("The daemon cannot {} {}: {} of {} entries fail; {}", immutable ? "lock" : "unlock", path,
                           report.failures, report.entries, problem));
    return false;
}

void AppBundleLock::logFailure(const std::string& text) {
    // Only the latest text is remembered, so two different failures that alternate are logged each
    // time.
    if (text == lastFailure_) return;
    lastFailure_ = text;
    log_.error("{}", text);
}

AppBundleLock::DiskState AppBundleLock::diskState(const std::string& path) const {
    const FlagTreeReport report = flags_.readTree(path);
    if (report.rootMissing) return DiskState::missing;
    // This test must come before the comparisons below: with 0 entries and 0 flagged, the tree
    // would otherwise count as locked. A single failed entry also makes the whole state
    // unreadable, whatever the other counts say. With no failures, 5 flagged of 12 is partly
    // locked.
    if (report.failures > 0 || report.entries == 0) return DiskState::unreadable;
    if (report.flagged == report.entries) return DiskState::locked;
    if (report.flagged == 0) return DiskState::unlocked;
    return DiskState::partlyLocked;
}

bool AppBundleLock::ensureLocked(const std::string& path) {
    // A foreign path goes on to lockApp(), which refuses and logs it. Partly locked, unreadable
    // and missing states go there too, and the whole tree is flagged again.
    if (isOwnPrefix(path) && diskState(path) == DiskState::locked) return true;
    return lockApp(path);
}

bool AppBundleLock::ensureUnlocked(const std::string& path) {
    // This check comes before the disk is read, so a shared folder that happens to be unlocked is
    // still refused instead of reported as done.
    if (!InstallLayout(path).isDedicated()) return unlockApp(path);
    const DiskState state = diskState(path);
    if (state == DiskState::unlocked || state == DiskState::missing) return true;
    return unlockApp(path);
}

}  // namespace kestrand
