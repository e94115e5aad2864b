/*
 * Checks how a socket's inode number is traced to the program that holds it, on a made-up /proc in
 * a temporary directory. Each test lays out processes as symlinks, points a ProcSocketScan at that
 * root and asks for holders. A scan remembers who answered before, so the order of lookups on one
 * scan object is part of what is tested.
 */
#include "filter/linux/ProcSocketScan.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "tests/filter/TempDirectory.h"

namespace kestrand {
namespace {

namespace fs = std::filesystem;

// A /proc of our own: <pid>/fd/<n> links and <pid>/exe.
class ProcTree {
public:
    void process(int pid, const std::string& executable, std::vector<std::string> fdTargets) {
        auto dir = root() / std::to_string(pid);
        fs::create_directories(dir / "fd");
        // An empty name leaves the exe link out, which gives a process that holds sockets but has
        // no program to name.
        if (!executable.empty()) fs::create_symlink(executable, dir / "exe");
        int n = 0;
        // The links may dangle: a target such as socket:[100] is just text to be read back, never
        // a file that is opened. Descriptors are numbered from 0 in the order given.
        for (const auto& target : fdTargets) fs::create_symlink(target, dir / "fd" / std::to_string(n++));
    }
    void remove(int pid) { fs::remove_all(root() / std::to_string(pid)); }
    fs::path root() const { return directory_.path(); }

private:
    test::TempDirectory directory_;
};

TEST(ProcSocketScan, FindsTheProgramHoldingTheSocket) {
    ProcTree proc;
    proc.process(1, "/sbin/init", {"/dev/null", "socket:[100]"});
    proc.process(4242, "/usr/bin/curl", {"/dev/pts/0", "pipe:[7]", "socket:[12345]"});
    proc.process(5000, "/usr/lib/firefox/firefox (deleted)", {"socket:[777]"});
    // Entries that are not process numbers, as the real /proc has too, must not disturb the scan.
    fs::create_directories(proc.root() / "self");
    fs::create_directories(proc.root() / "sys");
    ProcSocketScan scan(proc.root());
    EXPECT_EQ(scan.executableHolding(12345), "/usr/bin/curl");
    EXPECT_EQ(scan.executableHolding(777), "/usr/lib/firefox/firefox");  // replaced by an update while it runs
    // 1234 is the beginning of 12345, so this fails if the number is compared by prefix and not as
    // a whole.
    EXPECT_EQ(scan.executableHolding(1234), std::nullopt);               // no such link
    EXPECT_EQ(scan.executableHolding(100), "/sbin/init");
}

TEST(ProcSocketScan, PassesOverProcessesWithoutAProgramOrThatAreGone) {
    ProcTree proc;
    proc.process(10, "", {"socket:[55]"});  // a shared socket in a process without exe
    proc.process(11, "/usr/bin/wget", {"socket:[55]"});
    ProcSocketScan scan(proc.root());
    EXPECT_EQ(scan.executableHolding(55), "/usr/bin/wget");
    proc.remove(11);
    // Process 10 still links socket 55 but has no exe, and process 11, which answered a moment
    // ago, is gone: a remembered holder is looked at again, not answered from memory.
    EXPECT_EQ(scan.executableHolding(55), std::nullopt);
    EXPECT_EQ(ProcSocketScan(proc.root() / "absent").executableHolding(55), std::nullopt);
}

TEST(ProcSocketScan, ARecentHolderIsAskedFirstEvenWhenAnotherHoldsTheSameSocket) {
    ProcTree proc;
    proc.process(20, "/usr/bin/older", {"socket:[1]", "socket:[2]"});
    proc.process(30, "/usr/bin/newer", {"socket:[1]"});
    ProcSocketScan scan(proc.root());
    EXPECT_EQ(scan.executableHolding(1), "/usr/bin/newer");  // newest first
    // Socket 2 is held by process 20 alone. Finding it there makes 20 the recent holder, which
    // turns the next answer for socket 1 around.
    EXPECT_EQ(scan.executableHolding(2), "/usr/bin/older");
    EXPECT_EQ(scan.executableHolding(1), "/usr/bin/older");  // found last time
}

TEST(ProcSocketScan, TheSocketsOwnerIsAskedFirstButOthersStillCount) {
    ProcTree proc;
    proc.process(20, "/usr/bin/older", {"socket:[9]"});
    proc.process(30, "/usr/bin/newer", {"socket:[9]"});
    // Both belong to the test's user; an owner nobody matches falls back
    // to the newest, the test's own uid finds the same.
    EXPECT_EQ(ProcSocketScan(proc.root()).executableHolding(9, 4000000), "/usr/bin/newer");
    // A new scan for each lookup keeps the holder found by the one before from changing the order.
    EXPECT_EQ(ProcSocketScan(proc.root()).executableHolding(9, ::getuid()), "/usr/bin/newer");
    EXPECT_EQ(ProcSocketScan(proc.root()).executableHolding(10, ::getuid()), std::nullopt);
}

}  // namespace
}  // namespace kestrand
