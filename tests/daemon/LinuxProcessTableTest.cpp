/*
 * Tests how a process table reads processes from a proc folder. The first tests give texts
 * straight to the parsers of the stat, status and cgroup files. The next ones build a small proc
 * tree in a temporary folder, so that deleted programs, kernel threads and broken files can be
 * shown at will. The last reads the real one and compares this test process with what the system
 * calls say. Throughout, what cannot be read in full gives no value instead of a partly filled
 * one.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "daemon/ServiceValues.h"
#include "daemon/linux/LinuxProcessTable.h"
#include "tests/daemon/DaemonTestSupport.h"

using namespace kestrand;

namespace {

namespace fs = std::filesystem;

// A /proc/<pid>/stat line with the session and start time at their places.
std::string statLine(int pid, const std::string& comm, int session, unsigned long long startTime) {
    // The session is field 6 and the start time field 22, counted from the pid as field 1. The
    // process group is set to the pid, so a parser that is one field off reads 42 instead of 40 in
    // the first test.
    return std::to_string(pid) + " (" + comm + ") S 1 " + std::to_string(pid) + " " + std::to_string(session) +
           " 0 -1 4194560 100 0 0 0 5 3 0 0 20 0 1 0 " + std::to_string(startTime) + " 1000000 200 0 0\n";
}

TEST(LinuxProcessTableParse, ReadsStatFields) {
    const auto stat = LinuxProcessTable::parseStat(statLine(42, "firefox", 40, 123456));
    ASSERT_TRUE(stat);
    EXPECT_EQ(stat->comm, "firefox");
    EXPECT_EQ(stat->sessionID, 40);
    EXPECT_EQ(stat->startTime, 123456u);
}

TEST(LinuxProcessTableParse, ACommandNameMayHoldParenthesesAndSpaces) {
    // The kernel does not escape the name, so only the last closing parenthesis ends it. Cutting
    // at the first would give the name "a" and shift all the fields after it.
    const auto stat = LinuxProcessTable::parseStat(statLine(42, "a) S 9 (b", 7, 99));
    ASSERT_TRUE(stat);
    EXPECT_EQ(stat->comm, "a) S 9 (b");
    EXPECT_EQ(stat->sessionID, 7);
    EXPECT_EQ(stat->startTime, 99u);
}

TEST(LinuxProcessTableParse, RefusesBrokenStatLines) {
    // In turn: no text, no parentheses, a line that ends before the start time, a session that is
    // no number, and parentheses in the wrong order. The last two are long enough to hold a start
    // time, so length alone does not refuse them.
    for (const char* text : {"", "42 firefox S 1 2 3", "42 (x) S 1 2 3 4", "42 (x) S 1 2 notanumber 0 -1 4 1 0 0 0 5 3 0 0 20 0 1 0 9",
                             ")( S 1 2 3 0 -1 4 1 0 0 0 5 3 0 0 20 0 1 0 9"}) {
        EXPECT_FALSE(LinuxProcessTable::parseStat(text)) << text;
    }
}

TEST(LinuxProcessTableParse, ReadsTheUidLine) {
    // The line holds the real, effective, saved and file system uid in this order. The first three
    // differ here, so a mix-up would show.
    const auto uids = LinuxProcessTable::parseStatusUids("Name:\tapp\nUmask:\t0022\nUid:\t1000\t0\t1001\t1000\nGid:\t5\t5\t5\t5\n");
    ASSERT_TRUE(uids);
    EXPECT_EQ(uids->real, 1000u);
    EXPECT_EQ(uids->effective, 0u);
    EXPECT_EQ(uids->saved, 1001u);
    EXPECT_FALSE(LinuxProcessTable::parseStatusUids("Name:\tapp\n"));
    // A line with a broken or missing number is refused as a whole, even though the real uid could
    // be read.
    EXPECT_FALSE(LinuxProcessTable::parseStatusUids("Uid:\t1000\tx\t1\t1\n"));
    EXPECT_FALSE(LinuxProcessTable::parseStatusUids("Uid:\t1000\n"));
}

TEST(LinuxProcessTableParse, PrefersTheUnifiedHierarchy) {
    EXPECT_EQ(LinuxProcessTable::parseCgroup("0::/user.slice/app.slice/app-x-1.scope\n"),
              "/user.slice/app.slice/app-x-1.scope");
    // The line of the unified hierarchy, which starts with "0::", stands last here, so it is
    // chosen for its kind and not for its place. Without one the systemd line serves, and other
    // controllers count for nothing.
    EXPECT_EQ(LinuxProcessTable::parseCgroup("12:cpu:/\n1:name=systemd:/user.slice/v1\n0::/user.slice/v2\n"),
              "/user.slice/v2");
    EXPECT_EQ(LinuxProcessTable::parseCgroup("12:cpu:/\n1:name=systemd:/user.slice/v1\n"), "/user.slice/v1");
    EXPECT_EQ(LinuxProcessTable::parseCgroup("12:cpu:/x\n"), std::nullopt);
}

class LinuxProcessTableFixture : public testing::Test {
protected:
    void addProcess(int pid, const std::string& status, const std::string& stat, const std::string& cgroup,
                    const std::optional<std::string>& exe) {
        // A relative path: the files are written below the temporary folder, and the link is made
        // last, when its folder exists. The target of the link need not exist, as only its text
        // matters. Without `exe` no link is made, as for a kernel thread.
        const fs::path folder = std::to_string(pid);
        temp.write(folder / "status", status);
        temp.write(folder / "stat", stat);
        temp.write(folder / "cgroup", cgroup);
        if (exe) fs::create_symlink(*exe, temp.path() / folder / "exe");
    }

    test::TempFolder temp;
};

TEST_F(LinuxProcessTableFixture, ListsNumberedFoldersAndReadsThem) {
    addProcess(42, "Uid:\t1000\t1000\t1000\t1000\n", statLine(42, "app", 42, 777),
               "0::/user.slice/app.slice/app-gnome-app-9.scope\n", "/opt/app/app");
    // When the file of a running program is removed, the kernel adds " (deleted)" to the link's
    // text. The table must cut this off and report it as a flag, or the path would match no
    // program.
    addProcess(43, "Uid:\t1000\t1000\t1000\t1000\n", statLine(43, "old", 1, 5), "0::/\n", "/opt/old/old (deleted)");
    addProcess(44, "Uid:\t0\t0\t0\t0\n", statLine(44, "kthreadd", 0, 1), "0::/\n", std::nullopt);
    // A proc folder also holds entries that are no processes; only names that are numbers may be
    // listed.
    temp.write("self/status", "not a process");
    temp.write("stat", "cpu 1 2 3");

    const LinuxProcessTable table(temp.path());
    auto pids = table.runningPIDs();
    // The order in which a folder lists its entries is not fixed, so the pids are sorted before
    // the comparison.
    std::sort(pids.begin(), pids.end());
    EXPECT_EQ(pids, (std::vector<std::int32_t>{42, 43, 44}));

    const auto app = table.process(42);
    ASSERT_TRUE(app);
    EXPECT_EQ(app->executable, "/opt/app/app");
    EXPECT_FALSE(app->executableDeleted);
    EXPECT_EQ(app->comm, "app");
    EXPECT_TRUE(app->runsOnlyAs(1000));
    // The session in the stat line is 42, the same as the pid, which is what makes a process the
    // leader of its session.
    EXPECT_TRUE(app->leadsSession());
    EXPECT_EQ(app->startTime, 777u);
    EXPECT_EQ(app->cgroup, "/user.slice/app.slice/app-gnome-app-9.scope");

    const auto old = table.process(43);
    ASSERT_TRUE(old);
    EXPECT_EQ(old->executable, "/opt/old/old");
    EXPECT_TRUE(old->executableDeleted);

    const auto kernelThread = table.process(44);
    ASSERT_TRUE(kernelThread);
    // A missing link is no failure: the process is still returned, only without a program.
    EXPECT_FALSE(kernelThread->executable);
}

TEST_F(LinuxProcessTableFixture, AProcessThatCannotBeReadIsNone) {
    temp.write("50/stat", statLine(50, "x", 50, 1));  // no status file
    // The status file is there but has no Uid line. Without an owner the process is not reported
    // at all, since a caller could not tell whose it is.
    addProcess(51, "Name:\tx\n", statLine(51, "x", 51, 1), "", "/x");
    addProcess(52, "Uid:\t1\t1\t1\t1\n", "garbage", "", "/x");
    const LinuxProcessTable table(temp.path());
    EXPECT_FALSE(table.process(50));
    EXPECT_FALSE(table.process(51));
    EXPECT_FALSE(table.process(52));
    // There is no folder for 53, as when a process ends between the listing and the read. Zero and
    // negative numbers are no pids and give nothing either.
    EXPECT_FALSE(table.process(53));
    EXPECT_FALSE(table.process(0));
    EXPECT_FALSE(table.process(-5));
}

TEST(LinuxProcessTable, AMissingProcFolderListsNothing) {
    EXPECT_TRUE(LinuxProcessTable("/nonexistent/proc").runningPIDs().empty());
}

TEST(LinuxProcessTable, ReadsThisProcessFromTheKernel) {
    const LinuxProcessTable table;
    const auto pids = table.runningPIDs();
    // Other processes come and go during the test, so it only asks that its own pid is in the
    // list.
    EXPECT_NE(std::find(pids.begin(), pids.end(), ::getpid()), pids.end());
    const auto self = table.process(::getpid());
    ASSERT_TRUE(self);
    // Each value is compared with an independent source for the same process, so a parser that
    // agrees only with the made-up lines above would fail here.
    EXPECT_EQ(self->executable, ServiceValues::runningExecutablePath());
    EXPECT_EQ(self->realUid, ::getuid());
    EXPECT_EQ(self->effectiveUid, ::geteuid());
    EXPECT_EQ(self->sessionID, ::getsid(0));
    EXPECT_GT(self->startTime, 0u);
}

}  // namespace
