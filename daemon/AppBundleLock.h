#pragma once
// Keeps the install prefix undeletable and unchangeable while anything
// blocks: the immutable flag on every directory and regular file of it.
//
// The prefix that is locked is always the service's own, derived from its
// own executable. A caller can only confirm it (its executable is that
// prefix's bin/kestrand); a copy of the app elsewhere can neither move the
// lock to a decoy nor get the real installation unlocked.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "daemon/linux/ImmutableFlags.h"
#include "messages/InfoFile.h"
#include "messages/InstallLayout.h"
#include "platform/Log.h"

namespace kestrand {

class AppBundleLock {
public:
    using ExecutableLookup = std::function<std::optional<std::filesystem::path>(std::int32_t pid)>;

    // What the disk holds for a path right now.
    enum class DiskState { locked, unlocked, partlyLocked, missing, unreadable };

    AppBundleLock(InstallLayout own, ImmutableFlags& flags, ExecutableLookup executableOf, FileReader read);
    // The running service: its own prefix, the kernel's flags, /proc.
    static AppBundleLock forRunningService(ImmutableFlags& flags);

    // The install prefix of the calling process when that process is the
    // installed app of the service's own prefix; none otherwise (a process
    // id of 0 or less, another program, a copy elsewhere, an info file
    // with another bundle id).
    std::optional<std::string> clientAppPath(std::int32_t pid) const;

    // Set or clear the flag on the whole tree, whatever it holds now; true
    // when every entry ended as wanted. Only the service's own prefix is
    // ever locked; only a dedicated prefix is ever unlocked.
    bool lockApp(const std::string& path);
    bool unlockApp(const std::string& path);

    // The same, but only when the disk does not already hold the wanted
    // state. Called at every refresh, so a lock or unlock that failed, or a
    // flag changed behind the service's back, is put right at the next one.
    // A path where nothing exists counts as unlocked.
    bool ensureLocked(const std::string& path);
    bool ensureUnlocked(const std::string& path);

    DiskState diskState(const std::string& path) const;

    const InstallLayout& layout() const { return own_; }

private:
    bool isOwnPrefix(const std::string& path) const;
    bool change(const std::string& path, bool immutable);
    void logFailure(const std::string& text);


    InstallLayout own_;
    ImmutableFlags& flags_;
    ExecutableLookup executableOf_;
    FileReader read_;
    Log log_{"daemon"};
    // A failure that lasts is logged once, not at every refresh.
    std::string lastFailure_;
};

}  // namespace kestrand
