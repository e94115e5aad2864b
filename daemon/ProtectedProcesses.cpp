/*
 * Judges a process by a chain of vetoes in mayKill: ownership first, then the executable's file
 * name and the command name, and last the place in the cgroup tree. One failed test is enough to
 * spare the process, so missing information counts against killing. Both name checks share one
 * matcher over a table of exact names and a table of prefixes. Nothing is stored between calls.
 */
#include "daemon/ProtectedProcesses.h"

#include <algorithm>
#include <iterator>

namespace kestrand {

namespace {

constexpr std::string_view interpreterNames[] = {
    "sh",         "bash",        "dash",        "zsh",          "ksh",         "mksh",       "fish",
    "csh",        "tcsh",        "busybox",     "env",          "node",        "nodejs",     "java",
    "mono",       "dotnet",      "electron",    "gjs",          "wish",        "flatpak",    "flatpak-spawn",
    "bwrap",      "snap",        "xdg-open",    "gio",          "gtk-launch",  "sudo",       "pkexec",
    "su",         "doas",        "nice",        "ionice",       "nohup",       "setsid",     "taskset",
    "firejail",   "systemd-run", "dbus-launch", "dbus-run-session", "exo-open",
};

// Interpreters that carry a version in their name (python3.11, perl5.36).
constexpr std::string_view interpreterPrefixes[] = {
    "python", "pypy", "perl", "ruby", "lua", "php", "tclsh", "guile", "kioclient",
};

// These match as whole names. Short ones such as "X" or "init" must stay here, since as prefixes
// they would also protect unrelated programs.
constexpr std::string_view criticalNames[] = {
    "systemd",          "(sd-pam)",       "init",           "dbus-daemon",       "dbus-broker",
    "dbus-broker-launch", "Xorg",         "X",              "Xwayland",          "gnome-shell",
    "mutter",           "plasmashell",    "ksmserver",      "kded5",             "kded6",
    "plasma_session",   "xfce4-session",  "xfwm4",          "xfce4-panel",       "xfdesktop",
    "lxsession",        "openbox",        "mate-session",   "marco",             "cinnamon",
    "cinnamon-session", "muffin",         "budgie-wm",      "sway",              "Hyprland",
    "weston",           "labwc",          "wayfire",        "river",             "i3",
    "login",            "sshd",           "agetty",         "pipewire",          "pipewire-pulse",
    "wireplumber",      "pulseaudio",     "gnome-keyring-daemon", "ssh-agent",   "gpg-agent",
};

// Each entry covers a family of names. "systemd-" takes in systemd-logind but not plain "systemd",
// which is why that stands in the exact table.
constexpr std::string_view criticalPrefixes[] = {
    "gnome-session", "gsd-",      "kwin",   "startplasma", "systemd-",
    "xdg-desktop-portal", "xdg-document-portal", "xdg-permission-store", "gvfs", "at-spi",
    "gdm",           "sddm",      "lightdm", "polkit",     "kestrand",
};

// Case-sensitive. "python3.11" is in no exact table but starts with "python", so it matches; a
// name equal to a prefix matches too.
bool matches(std::string_view name, const auto& names, const auto& prefixes) {
    if (name.empty()) return false;
    if (std::find(std::begin(names), std::end(names), name) != std::end(names)) return true;
    return std::any_of(std::begin(prefixes), std::end(prefixes),
                       [&](std::string_view prefix) { return name.starts_with(prefix); });
}

// Compares whole components, so "/a/session.slice/b" contains "session.slice" while
// "/a/my-session.slice" does not.
bool hasComponent(std::string_view path, std::string_view wanted) {
    std::size_t start = 0;
    // After the last component start becomes size + 1, which ends the loop; an empty path is still
    // tested once, as one empty component.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (path.substr(start, end - start) == wanted) return true;
        start = end + 1;
    }
    return false;
}

bool hasComponentLike(std::string_view path, std::string_view prefix, std::string_view suffix) {
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const auto component = path.substr(start, end - start);
        // At least one character must stand between prefix and suffix: "session-2.scope" has 15
        // against 8 + 6 = 14 and passes, "session-.scope" has 14 and fails.
        if (component.size() > prefix.size() + suffix.size() && component.starts_with(prefix) &&
            component.ends_with(suffix)) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

// Where in the session a process stands, judged by its cgroup: the user
// manager itself (init.scope), the desktop's own services (session.slice),
// and the leader of a login session (the process that holds it open).
bool hasSessionRole(const ProcessInfo& process) {
    if (hasComponent(process.cgroup, "init.scope")) return true;
    if (hasComponent(process.cgroup, "session.slice")) return true;
    // Ordinary programs of a login can share its scope, so the scope counts only together with
    // being the session leader.
    return process.leadsSession() && hasComponentLike(process.cgroup, "session-", ".scope");
}

}  // namespace

// The result points into the argument and must not outlive it. A path ending in a slash gives an
// empty name.
std::string_view ProtectedProcesses::fileName(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool ProtectedProcesses::isInterpreter(std::string_view executableName) {
    return matches(executableName, interpreterNames, interpreterPrefixes);
}

bool ProtectedProcesses::isSessionCritical(std::string_view name) {
    return matches(name, criticalNames, criticalPrefixes);
}

bool ProtectedProcesses::mayKill(const ProcessInfo& process, std::uint32_t sessionUid) {
    // Process 1 is init, and kill() reads zero and negative numbers as process groups.
    if (sessionUid == 0 || process.pid <= 1) return false;
    if (!process.runsOnlyAs(sessionUid)) return false;
    // Without a path the name tests below would have nothing to judge, so the process is spared.
    if (!process.executable || process.executable->empty()) return false;
    const std::string_view name = fileName(*process.executable);
    if (isInterpreter(name) || isSessionCritical(name)) return false;
    // The command name can differ from the file name, for example "(sd-pam)", so either one can
    // veto.
    if (isInterpreter(process.comm) || isSessionCritical(process.comm)) return false;
    return !hasSessionRole(process);
}

}  // namespace kestrand
