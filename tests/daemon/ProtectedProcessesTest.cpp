/*
 * Pins down which processes the daemon may end and which it has to leave alone. Two name lists are
 * checked first, interpreters and programs the session depends on, each with near misses that have
 * to stay outside. The combined verdict of mayKill is then tested by starting from one killable
 * Firefox process and applying a small change per case, so a failing case points at the rule that
 * broke. A last test covers root, for whom matching user IDs give no permission.
 */
#include <gtest/gtest.h>

#include <ostream>

#include <functional>

#include "daemon/ProtectedProcesses.h"
#include "tests/daemon/FakeProcessTable.h"

using namespace kestrand;
using kestrand::test::userProcess;

namespace {

TEST(ProtectedProcesses, KnowsInterpretersAndLaunchers) {
    // Versioned names such as python3.11 and perl5.36.0 count too, so comparing with bare names
    // alone is not enough.
    for (const char* name : {"sh", "bash", "dash", "zsh", "python3", "python3.11", "perl", "perl5.36.0", "env",
                             "flatpak", "bwrap", "node", "java", "ruby3.1", "xdg-open"}) {
        EXPECT_TRUE(ProtectedProcesses::isInterpreter(name)) << name;
    }
    // shelly, envoy and nodepad begin with sh, env and node, so a plain prefix match would fail
    // here. Bash shows that case matters.
    for (const char* name : {"firefox", "gimp", "shelly", "envoy", "nodepad", "", "Bash"}) {
        EXPECT_FALSE(ProtectedProcesses::isInterpreter(name)) << name;
    }
}

TEST(ProtectedProcesses, KnowsWhatKeepsTheSessionAlive) {
    for (const char* name : {"systemd", "gnome-shell", "gnome-session-binary", "gsd-power", "plasmashell",
                             "kwin_wayland", "kwin_x11", "Xorg", "Xwayland", "dbus-daemon", "dbus-broker", "login",
                             "sshd", "pipewire", "xdg-desktop-portal-gnome", "kestrand"}) {
        EXPECT_TRUE(ProtectedProcesses::isSessionCritical(name)) << name;
    }
    // gnome-calculator shares its prefix with gnome-shell, and loginctl-viewer begins with login,
    // yet neither may count as critical.
    for (const char* name : {"firefox", "gnome-calculator", "xorgish", "loginctl-viewer", ""}) {
        EXPECT_FALSE(ProtectedProcesses::isSessionCritical(name)) << name;
    }
}

// One row of the mayKill table: change edits the killable base process, and mayKill is the verdict
// expected afterwards.
struct KillCase {
    const char* name;
    std::function<void(ProcessInfo&)> change;
    bool mayKill;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const KillCase& c, std::ostream* os) { *os << c.name; }

class ProtectedProcessesMayKill : public testing::TestWithParam<KillCase> {};

TEST_P(ProtectedProcessesMayKill, JudgesOneProcess) {
    ProcessInfo process = userProcess(4000, 1000, "/usr/lib/firefox/firefox",
                                      "/user.slice/user-1000.slice/user@1000.service/app.slice/app-gnome-firefox-1.scope");
    GetParam().change(process);
    EXPECT_EQ(ProtectedProcesses::mayKill(process, 1000), GetParam().mayKill);
}

// The first row leaves the base process as it is and proves that it can be killed; without it, the
// refusals could pass for an unrelated reason. One foreign ID among the real, effective and saved
// ones is enough to refuse. Row names become part of the gtest names, so they have to be unique
// and free of spaces and dashes.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProtectedProcessesMayKill,
    testing::Values(
        KillCase{"AnAppOfTheUser", [](ProcessInfo&) {}, true},
        KillCase{"AnotherUsersApp", [](ProcessInfo& p) { p.realUid = p.effectiveUid = p.savedUid = 1001; }, false},
        KillCase{"RootsApp", [](ProcessInfo& p) { p.realUid = p.effectiveUid = p.savedUid = 0; }, false},
        KillCase{"SetUidToRoot", [](ProcessInfo& p) { p.effectiveUid = 0; }, false},
        KillCase{"SavedUidOfAnother", [](ProcessInfo& p) { p.savedUid = 0; }, false},
        KillCase{"NoExecutable", [](ProcessInfo& p) { p.executable.reset(); }, false},
        KillCase{"AShell", [](ProcessInfo& p) { p.executable = "/usr/bin/bash"; }, false},
        KillCase{"APythonScript", [](ProcessInfo& p) { p.executable = "/usr/bin/python3.11"; p.comm = "my-app"; }, false},
        KillCase{"TheShellOfTheDesktop", [](ProcessInfo& p) { p.executable = "/usr/bin/gnome-shell"; }, false},
        KillCase{"ACriticalCommandName", [](ProcessInfo& p) { p.comm = "Xwayland"; }, false},
        KillCase{"TheUserManager",
                 [](ProcessInfo& p) { p.cgroup = "/user.slice/user-1000.slice/user@1000.service/init.scope"; }, false},
        KillCase{"ADesktopService",
                 [](ProcessInfo& p) {
                     p.cgroup = "/user.slice/user-1000.slice/user@1000.service/session.slice/org.gnome.Shell@wayland.service";
                 },
                 false},
        KillCase{"TheLeaderOfALoginSession",
                 [](ProcessInfo& p) {
                     p.cgroup = "/user.slice/user-1000.slice/session-3.scope";
                     // A session ID equal to the process's own ID, 4000 here, marks the session
                     // leader.
                     p.sessionID = p.pid;
                 },
                 false},
        KillCase{"AnAppInALoginSession",
                 [](ProcessInfo& p) {
                     p.cgroup = "/user.slice/user-1000.slice/session-3.scope";
                     // Same scope as the row above, but the session is led by process 17 and not
                     // by 4000, so the verdict flips to true.
                     p.sessionID = 17;
                 },
                 true},
        KillCase{"Init", [](ProcessInfo& p) { p.pid = 1; }, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProtectedProcesses, NothingIsKilledForRoot) {
    const ProcessInfo rootApp = userProcess(4000, 0, "/usr/lib/firefox/firefox");
    // The owner matches, 0 and 0, so equal IDs alone must not be enough.
    EXPECT_FALSE(ProtectedProcesses::mayKill(rootApp, 0));
}

}  // namespace
