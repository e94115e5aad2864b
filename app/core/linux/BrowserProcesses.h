#pragma once
// The browser processes of this user, found in /proc: the main process of
// each running instance of a browser (the one without --type=), with the
// profile folder that holds its DevToolsActivePort.

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/Browser.h"
#include "app/core/FrontmostApp.h"

namespace kestrand {

struct BrowserProcess {
    pid_t pid = 0;
    Browser browser = Browser::chromium;
    std::filesystem::path profile;
};

class BrowserProcesses {
public:
    // Which processes to consider at all; tests keep to their own browser.
    using Filter = std::function<bool(pid_t)>;

    // /proc and the user's folders; tests pass a /proc of their own.
    explicit BrowserProcesses(std::filesystem::path proc = "/proc", Filter filter = {});

    // Main processes of the browser that belong to this user, by pid.
    std::vector<BrowserProcess> running(Browser browser) const;
    // Any process of the browser (helpers too) of this user.
    bool anyRunning(Browser browser) const;
    // The executable and Flatpak id of one process of this user; none for
    // another user's process or one that is gone.
    std::optional<AppIdentity> identity(pid_t pid) const;
    // The pids of this user's processes.
    std::vector<pid_t> ownProcesses() const;
    const std::filesystem::path& proc() const { return proc_; }

    // The Flatpak app id in the text of /proc/<pid>/cgroup
    // (".../app-flatpak-<id>-<number>.scope"); empty when none.
    static std::string flatpakIDFromCgroup(std::string_view cgroup);
    // The arguments of /proc/<pid>/cmdline (NUL-separated).
    static std::vector<std::string> arguments(std::string_view cmdline);
    // --user-data-dir=<folder>, or the browser's default profile.
    static std::filesystem::path profileFolder(const BrowserInfo& info, const std::vector<std::string>& arguments,
                                               bool flatpak);

private:
    std::optional<BrowserProcess> mainProcess(pid_t pid, Browser browser) const;
    std::optional<Browser> browserOf(pid_t pid) const;

    std::filesystem::path proc_;
    Filter filter_;
};

}  // namespace kestrand
