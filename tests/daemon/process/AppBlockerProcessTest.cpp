/*
 * Runs AppBlocker against real processes and checks that it kills the blocked app of the session
 * user and leaves other processes alone. The fixture copies sleep to a path of its own, writes
 * desktop entries for that copy and for a shell command, and names a fake console user. The test
 * starts the same program as three users, hands the plan to the blocker on its queue, and then
 * watches which children end. It needs root, because the children change their user.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "daemon/AppBlocker.h"
#include "daemon/linux/LinuxDesktopEntries.h"
#include "daemon/linux/LinuxProcessTable.h"
#include "daemon/linux/PidfdProcessKiller.h"
#include "tests/daemon/DaemonTestSupport.h"
#include "tests/daemon/FakeConsoleUser.h"
#include "tests/daemon/process/ChildProcess.h"

using namespace kestrand;
using namespace kestrand::test;

namespace {

namespace fs = std::filesystem;

// The account that plays the person at the console; CI has no desktop
// session, and nobody's processes are the test's own to kill.
constexpr uid_t sessionUser = 65534;
// Neither root nor the session user, so a kill here would show that the blocker ignores who owns a
// process. The kernel accepts a user id without an account behind it.
constexpr uid_t otherUser = 65533;

class AppBlockerProcessTest : public testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes googletest skip the test body, so nothing is started
        // without root.
        ASSERT_EQ(::geteuid(), 0u) << "This test starts processes as other users, which needs root; run the "
                                      "process label as root (CI does).";
        // Other users must reach the app's copy of sleep.
        fs::permissions(temp.path(), fs::perms(0755));
        app = temp.path() / "opt/fakeapp/fakeapp";
        fs::create_directories(app.parent_path());
        fs::permissions(temp.path() / "opt", fs::perms(0755));
        fs::permissions(app.parent_path(), fs::perms(0755));
        // The copy has its own executable path, so the blocker can tell the app from any other
        // sleep on the machine.
        fs::copy_file("/usr/bin/sleep", app);
        fs::permissions(app, fs::perms(0755));
        // /proc/<pid>/exe shows the path with links resolved. If the temporary folder lay behind a
        // link, the unresolved path would never match in waitForExec.
        app = fs::canonical(app);

        temp.write("share/applications/org.example.FakeApp.desktop",
                   "[Desktop Entry]\nType=Application\nName=Fake App\nExec=" + app.string() + " %U\n");
        // The command runs through an interpreter that many unrelated programs share. The plan
        // below names this entry too, yet its shell must survive.
        temp.write("share/applications/org.example.Shell.desktop",
                   "[Desktop Entry]\nType=Application\nName=Shell\nExec=sh -c 'sleep 1000; true'\n");
        folders.system = {temp.path() / "share/applications"};
        folders.systemSearch = {"/usr/bin", "/bin"};
    }

    static BlockPlan blocking(std::vector<std::string> apps) {
        PlannedBlock block;
        block.id = Uuid::random();
        block.apps = std::move(apps);
        BlockPlan plan;
        plan.blocks.push_back(block);
        return plan;
    }

    // Starts the app as the user and waits until it runs the app's program.
    std::unique_ptr<ChildProcess> startApp(std::optional<uid_t> uid) {
        // The app sleeps for 1000 seconds, far longer than the test waits, so it does not end by
        // itself while it is watched.
        auto child = std::make_unique<ChildProcess>(std::vector<std::string>{app.string(), "1000"}, uid);
        // Until exec the child is still a copy of the test program, and a blocker that looked then
        // would not recognise the app.
        EXPECT_EQ(child->waitForExec(app.string()), app.string())
            << "the child does not run the app; can root read /proc/<pid>/exe of other users (CAP_SYS_PTRACE)?";
        return child;
    }

    TempFolder temp;
    fs::path app;
    DesktopFolders folders;
    asio::io_context io;
    PlanQueue queue = asio::make_strand(asio::any_io_executor(io.get_executor()));
    LinuxProcessTable processes;
    // Built from processes, so it must stay declared after it: members are initialised in the
    // order of their declaration.
    PidfdProcessKiller killer{processes};
    FakeConsoleUser console{ConsoleAccount{sessionUser, "nobody"}};
};

TEST_F(AppBlockerProcessTest, KillsTheSessionUsersAppAndNothingElse) {
    LinuxDesktopEntries entries(folders, [](std::uint32_t) { return std::nullopt; });
    AppBlocker blocker(queue, processes, killer, entries, console);

    auto usersApp = startApp(sessionUser);
    auto rootTwin = startApp(std::nullopt);
    auto otherUsersApp = startApp(otherUser);
    // The trailing true gives the shell something to do after sleep. Without it, some shells
    // replace themselves with their last command, and no interpreter would be left to watch.
    ChildProcess shell({"/bin/sh", "-c", "sleep 1000; true"}, sessionUser);
    // /bin/sh is often a link, so the path is resolved before it is compared with the running
    // executable.
    ASSERT_FALSE(shell.waitForExec(fs::canonical("/bin/sh").string()).empty());

    LogRecords logs;
    // The plan goes in on the blocker's own queue. Both entries are blocked, so the shell's
    // survival comes from the blocker's choice and not from a gap in the plan.
    runOn(io, queue, [&] { blocker.enforcePlan(blocking({"org.example.FakeApp.desktop", "org.example.Shell"})); });

    // The plan's arrival kills at once.
    const auto status = usersApp->waitForEnd();
    ASSERT_TRUE(status) << "the session user's app still runs";
    // The wait status must name SIGKILL; an app that failed or exited by itself would otherwise
    // pass for a killed one.
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL);
    EXPECT_EQ(logs.count(LogLevel::notice,
                         "The daemon kills " + app.string() + ", process " + std::to_string(usersApp->pid()) + "."),
              1);

    // An app started later goes at one of the next ticks.
    auto lateApp = startApp(sessionUser);
    // No new plan is sent for this app, so only the blocker's repeated look at the processes can
    // find it.
    EXPECT_TRUE(runUntil(io, [&] { return !lateApp->isAlive(); })) << "the app started later still runs";

    // Let a few more ticks pass: nothing else is touched.
    io.restart();
    // Three processes are expected to survive, which only time can show. The wait goes on after
    // the late app's death, so the blocker has been seen working by then.
    io.run_for(std::chrono::milliseconds(2500));
    EXPECT_TRUE(rootTwin->isAlive()) << "root's copy of the app was killed";
    EXPECT_TRUE(otherUsersApp->isAlive()) << "another user's copy of the app was killed";
    EXPECT_TRUE(shell.isAlive()) << "an interpreter was killed";

    // Replaces the plan with an empty one on the same queue before the blocker goes out of scope,
    // so it ends with nothing left to block.
    runOn(io, queue, [&] { blocker.enforcePlan(BlockPlan{}); });
}

}  // namespace
