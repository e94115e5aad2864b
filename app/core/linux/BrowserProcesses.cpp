/*
 * Finds the user's running browsers by reading a /proc-style tree. running() lists the user's
 * process IDs, matches each to a browser through its identity, then lets mainProcess drop helpers
 * and work out the profile folder. A process can exit between any two of these steps, so the
 * lookups return none and the walk goes on. Nothing is cached; each call reads the tree again.
 */
#include "app/core/linux/BrowserProcesses.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

namespace kestrand {

namespace fs = std::filesystem;

namespace {

// Files in /proc report a size of zero, so this reads into a 64 KiB buffer and trims it to the
// count received. Anything longer is cut off there. Reaching the end early sets the stream's fail
// bit, which is the usual case and no error here.
std::optional<std::string> readSmall(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text;
    text.resize(64 * 1024);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

fs::path configHome() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // A relative value is ignored, and the fallback below applies.
    if (xdg && *xdg == '/') return xdg;
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : "/") / ".config";
}

fs::path homeFolder() {
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : "/");
}

}  // namespace

BrowserProcesses::BrowserProcesses(fs::path proc, Filter filter)
    : proc_(std::move(proc)), filter_(std::move(filter)) {}

// A path ending in app-flatpak-org.example.My-App-123.scope gives org.example.My-App: searching
// for the last dash keeps dashes inside the ID. An empty result means no Flatpak scope was
// recognised.
std::string BrowserProcesses::flatpakIDFromCgroup(std::string_view cgroup) {
    constexpr std::string_view marker = "app-flatpak-";
    const auto at = cgroup.find(marker);
    if (at == std::string_view::npos) return {};
    std::string_view rest = cgroup.substr(at + marker.size());
    const auto end = rest.find_first_of("/\n");
    rest = rest.substr(0, end);
    // <id>-<number>.scope: the id is everything before the last "-".
    const auto dash = rest.rfind('-');
    if (dash == std::string_view::npos || dash == 0) return {};
    return std::string(rest.substr(0, dash));
}

// Each argument ends in a NUL, so "a\0b\0" gives a and b. Two NULs in a row give an empty
// argument, and a last piece without a NUL is still kept.
std::vector<std::string> BrowserProcesses::arguments(std::string_view cmdline) {
    std::vector<std::string> out;
    while (!cmdline.empty()) {
        const auto end = cmdline.find('\0');
        out.emplace_back(cmdline.substr(0, end));
        if (end == std::string_view::npos) break;
        cmdline.remove_prefix(end + 1);
    }
    return out;
}

// The first absolute --user-data-dir= wins. A relative one is passed over, since it would depend
// on the browser's working directory. Otherwise the folder is the browser's default, which for a
// Flatpak lies under ~/.var/app.
fs::path BrowserProcesses::profileFolder(const BrowserInfo& info, const std::vector<std::string>& arguments,
                                         bool flatpak) {
    constexpr std::string_view option = "--user-data-dir=";
    for (const auto& argument : arguments) {
        if (std::string_view(argument).starts_with(option) && argument.size() > option.size()) {
            fs::path folder = argument.substr(option.size());
            if (folder.is_absolute()) return folder;
        }
    }
    if (flatpak) return homeFolder() / ".var" / "app" / std::string(info.flatpakID) / "config" / std::string(info.configFolder);
    return configHome() / std::string(info.configFolder);
}

std::vector<pid_t> BrowserProcesses::ownProcesses() const {
    std::vector<pid_t> pids;
    std::error_code error;
    const uid_t me = ::getuid();
    // With the error_code forms a failed step ends the walk instead of throwing, and the IDs
    // gathered so far are returned.
    for (fs::directory_iterator it(proc_, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        // Only all-digit names are processes; entries such as "self" or "meminfo" drop out here.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        struct stat info {};
        // A process that has just exited fails stat and is skipped like another user's.
        if (::stat(it->path().c_str(), &info) != 0 || info.st_uid != me) continue;
        const auto pid = static_cast<pid_t>(std::stol(name));
        // An empty filter lets every process through.
        if (!filter_ || filter_(pid)) pids.push_back(pid);
    }
    return pids;
}

std::optional<AppIdentity> BrowserProcesses::identity(pid_t pid) const {
    const fs::path folder = proc_ / std::to_string(pid);
    struct stat info {};
    // The owner is checked again because callers may pass an ID that did not come from
    // ownProcesses.
    if (::stat(folder.c_str(), &info) != 0 || info.st_uid != ::getuid()) return std::nullopt;
    std::error_code error;
    AppIdentity identity;
    identity.executable = fs::read_symlink(folder / "exe", error).string();
    if (error) return std::nullopt;
    // An unreadable cgroup leaves the Flatpak ID empty, so the process is then judged by its
    // executable.
    if (const auto cgroup = readSmall(folder / "cgroup")) identity.flatpakID = flatpakIDFromCgroup(*cgroup);
    return identity;
}

std::optional<Browser> BrowserProcesses::browserOf(pid_t pid) const {
    const auto app = identity(pid);
    if (!app) return std::nullopt;
    // When there is a Flatpak ID it decides alone; the executable path is not tried after it.
    if (!app->flatpakID.empty()) return browserFromFlatpakID(app->flatpakID);
    return browserFromSourceID(app->executable);
}

// The caller supplies the browser; this does not check that the process belongs to it. An empty
// command line passes the helper test and leads to the default profile folder.
std::optional<BrowserProcess> BrowserProcesses::mainProcess(pid_t pid, Browser browser) const {
    const auto cmdline = readSmall(proc_ / std::to_string(pid) / "cmdline");
    if (!cmdline) return std::nullopt;
    const auto args = arguments(*cmdline);
    for (const auto& argument : args) {
        if (std::string_view(argument).starts_with("--type=")) return std::nullopt;  // a helper
    }
    const auto app = identity(pid);
    if (!app) return std::nullopt;
    return BrowserProcess{pid, browser, profileFolder(browserInfo(browser), args, !app->flatpakID.empty())};
}

std::vector<BrowserProcess> BrowserProcesses::running(Browser browser) const {
    std::vector<BrowserProcess> found;
    for (const pid_t pid : ownProcesses()) {
        // An unidentified process yields an empty optional, which is unequal to any browser, so it
        // is skipped too.
        if (browserOf(pid) != browser) continue;
        if (auto process = mainProcess(pid, browser)) found.push_back(std::move(*process));
    }
    return found;
}

// Helpers count here, as mainProcess is not consulted: this can be true while running() returns an
// empty list.
bool BrowserProcesses::anyRunning(Browser browser) const {
    for (const pid_t pid : ownProcesses()) {
        if (browserOf(pid) == browser) return true;
    }
    return false;
}

}  // namespace kestrand
