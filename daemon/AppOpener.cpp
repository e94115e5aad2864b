/*
 * Starts the installed app in the console user's session after a browser's traffic was dropped.
 * openAfterDrop() is the entry point: it checks the recorded path, the source and the time since
 * the last start, then the user and whether the app already runs. Only then does it note the time
 * and post the command to the background executor.
 */
#include "daemon/AppOpener.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <iterator>

#include "daemon/ProtectedProcesses.h"

namespace kestrand {

namespace {

// File names of browser executables (and of the one process that does the
// networking of WebKitGTK browsers), lower case.
constexpr std::string_view browserExecutables[] = {
    "chromium", "chromium-browser", "chrome",  "brave",      "msedge",      "vivaldi-bin",
    "opera",    "firefox",          "firefox-esr", "firefox-bin", "librewolf", "webkitnetworkprocess",
};

// Flatpak app ids of browsers, lower case, for a source named by its id
// rather than by a path.
constexpr std::string_view browserAppIDs[] = {
    "org.chromium.chromium", "com.google.chrome",          "com.brave.browser",
    "com.microsoft.edge",    "org.mozilla.firefox",        "io.gitlab.librewolf-community",
    "com.vivaldi.vivaldi",   "com.opera.opera",            "org.gnome.epiphany",
};

std::string asciiLower(std::string_view text) {
    std::string lower(text);
    // Only A to Z change ('A' is 65, plus 32 is 97, 'a'). Other bytes, such as those of UTF-8
    // letters, stay as they are, whatever the locale.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char ch) { return static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch); });
    return lower;
}

// "/opt/kestrand/" and "/opt/kestrand/bin/.." are "/opt/kestrand".
std::filesystem::path normalFolder(const std::filesystem::path& path) {
    std::filesystem::path normal = path.lexically_normal();
    // Normalising "/opt/kestrand/bin/.." leaves "/opt/kestrand/", whose last element is empty;
    // taking the parent drops the slash. The root "/" has no relative part and is kept.
    if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
    return normal;
}

}  // namespace

AppOpener::AppOpener(InstallLayout own, const ProcessTable& processes, const ConsoleUser& consoleUser,
                     ProcessSpawner& spawner, asio::any_io_executor background, Clock clock)
    : own_(std::move(own)),
      processes_(processes),
      consoleUser_(consoleUser),
      spawner_(spawner),
      background_(std::move(background)),
      clock_(std::move(clock)) {}

bool AppOpener::isBrowser(std::string_view sourceID) {
    const std::string lower = asciiLower(sourceID);
    // A slash decides how the source is read. A path must match a listed file name exactly, while
    // an id only has to begin with a listed one, so an id with ".desktop" appended still matches.
    // A bare program name without a slash is compared with the ids and matches none.
    if (lower.find('/') != std::string::npos) {
        const auto name = ProtectedProcesses::fileName(lower);
        return std::find(std::begin(browserExecutables), std::end(browserExecutables), name) !=
               std::end(browserExecutables);
    }
    return std::any_of(std::begin(browserAppIDs), std::end(browserAppIDs),
                       [&](std::string_view id) { return lower.starts_with(id); });
}

bool AppOpener::shouldOpen(const std::optional<std::string>& sourceID, std::optional<Date> lastOpen, Date now) {
    if (!sourceID || !isBrowser(*sourceID)) return false;
    if (!lastOpen) return true;
    // The absolute difference matters when the clock is set back: a last start that now lies far
    // in the future would otherwise block opening until the clock caught up.
    return std::fabs(now.since(*lastOpen)) >= openInterval;
}

bool AppOpener::isRunning(const std::string& appExecutable, std::uint32_t uid) const {
    const std::int32_t ownPID = ::getpid();
    for (const std::int32_t pid : processes_.runningPIDs()) {
        if (pid == ownPID) continue;
        const auto process = processes_.process(pid);
        // Another user's copy does not count, and a process whose executable cannot be read never
        // equals the path.
        if (process && process->realUid == uid && process->executable == appExecutable) return true;
    }
    return false;
}

bool AppOpener::isUsableUserName(std::string_view name) {
    // The name becomes part of the --machine argument, where "@" separates user from host. The
    // allowed characters leave out "@", "/" and spaces, so "user@x" is refused.
    if (name.empty() || name.size() > 32 || name.front() == '-' || name.front() == '.') return false;
    return std::all_of(name.begin(), name.end(), [](char ch) {
        return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_' ||
               ch == '.' || ch == '-';
    });
}

std::vector<std::string> AppOpener::openCommand(const std::string& userName) const {
    // For a user "user1" this asks for "user1@.host", the service manager of that user on the
    // local machine, so the app runs in the user's session and not as a child of the service.
    // --collect drops the unit even if the app fails.
    return {std::string(systemdRun), "--user",         "--machine=" + userName + "@.host",
            "--quiet",               "--collect",      own_.appExecutable().string(),
            "--background"};
}

void AppOpener::openAfterDrop(const FilterBlockEvent& event, const std::optional<std::string>& appPath) {
    const Date now = clock_();
    // Only the service's own installation is ever started: a recorded path
    // is a hint that the app is installed, never a program to run.
    if (!appPath || normalFolder(*appPath) != normalFolder(own_.prefix())) return;
    if (!shouldOpen(event.sourceID, lastOpen_, now)) return;
    const auto user = consoleUser_.current();
    if (!user || user->uid == 0 || !isUsableUserName(user->name)) return;
    const std::string appExecutable = own_.appExecutable().string();
    if (isRunning(appExecutable, user->uid)) return;

    // Set only once every check has passed, so a skipped drop does not use up the interval. A
    // start that then fails does use it, which limits retries.
    lastOpen_ = now;
    log_.notice("The daemon opens {} after a drop from {}.", *appPath, event.sourceID.value_or("?"));
    // The task holds copies of the log and command and does not capture this. The spawner is held
    // by reference and must outlive the task.
    asio::post(background_, [&spawner = spawner_, log = log_, command = openCommand(user->name)] {
        const SpawnResult result = spawner.run(command);
        if (!result.started) {
            log.error("The daemon cannot start open: {}", result.error);
        } else if (result.exitStatus != 0) {
            log.error("The daemon cannot open the app: status {}.", result.exitStatus);
        }
    });
}

}  // namespace kestrand
