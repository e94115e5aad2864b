/*
 * Tests AppBundleLock at two levels. The first group runs it over in-memory flags, with maps
 * standing in for running processes and files, and checks its decisions, its log messages and how
 * often it writes. The second group sets the kernel's immutable flag on a tree under /var/tmp,
 * which needs CAP_LINUX_IMMUTABLE, and reads the results back with its own system calls rather
 * than through the class under test. Flagged files cannot be deleted, so that fixture clears the
 * flags before it removes anything. Two tests also resolve real processes to their executables.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <limits>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "FakeImmutableFlags.h"
#include "daemon/AppBundleLock.h"
#include "daemon/linux/ExecutableOfProcess.h"
#include "daemon/linux/LinuxImmutableFlags.h"

namespace kestrand {
namespace {

namespace fs = std::filesystem;
using test::FakeImmutableFlags;

// Captures the log records written while it lives.
class CapturedLog {
public:
    // The sink keeps a pointer to this object, so it must stay where it was built until the
    // destructor puts the earlier sink back.
    CapturedLog() {
        previous_ = Log::setSink([this](const LogRecord& record) { records.push_back(record); });
    }
    ~CapturedLog() { Log::setSink(previous_); }
    // Matches the level exactly, not as a minimum, and keeps the order in which the records were
    // written.
    std::vector<std::string> at(LogLevel level) const {
        std::vector<std::string> messages;
        for (const auto& record : records) {
            if (record.level == level) messages.push_back(record.message);
        }
        return messages;
    }
    std::vector<LogRecord> records;

private:
    Log::Sink previous_;
};

const std::string prefix = "/opt/kestrand";
// The identifier that clientAppPath expects in the info file below the prefix; a file with another
// one is refused.
const std::string appInfo = R"({"CFBundleIdentifier":"studio.velno.Kestrand"})";

// The returned reader owns the map, so a temporary may be passed in. A path that is not in the map
// reads as a missing file.
FileReader readerOf(std::map<fs::path, std::string> files) {
    return [files = std::move(files)](const fs::path& path) -> std::optional<std::string> {
        const auto it = files.find(path);
        if (it == files.end()) return std::nullopt;
        return it->second;
    };
}

// A pid that is not in the map behaves like a process whose executable cannot be found.
AppBundleLock::ExecutableLookup processes(std::map<std::int32_t, fs::path> executables) {
    return [executables = std::move(executables)](std::int32_t pid) -> std::optional<fs::path> {
        const auto it = executables.find(pid);
        if (it == executables.end()) return std::nullopt;
        return it->second;
    };
}

// The fake install: the prefix with two entries below it.
class AppBundleLockFakeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Three entries in all, which is where the count in "1 of 3 entries fail" comes from.
        for (const auto& path : {prefix, prefix + "/bin", prefix + "/bin/kestrand"}) flags.add(path);
    }

    // The lock works on the fixture's own flags, so a test can change them behind its back between
    // two calls.
    AppBundleLock lockWith(std::map<std::int32_t, fs::path> executables = {},
                           std::map<fs::path, std::string> files = {}) {
        return AppBundleLock(InstallLayout(prefix), flags, processes(std::move(executables)),
                             readerOf(std::move(files)));
    }

    FakeImmutableFlags flags;
};

TEST_F(AppBundleLockFakeTest, ClientAppPathConfirmsOnlyTheServicesOwnApp) {
    const std::map<fs::path, std::string> ownInfo = {{"/opt/kestrand/share/kestrand/info/kestrand.json", appInfo}};
    const std::map<std::int32_t, fs::path> running = {
        {10, "/opt/kestrand/bin/kestrand"},
        {11, "/home/me/copy/bin/kestrand"},
        {12, "/opt/kestrand/libexec/kestrand-daemon"},
        {13, "/opt/kestrand/bin/../bin/kestrand"},
        {14, "/opt/kestrand/bin/kestrand-other"},
    };
    // A client is confirmed only if its executable is the app's program in the prefix and the info
    // file carries the right identifier. Pid 13 passes because bin/../bin is resolved before the
    // comparison. Pid 14 only starts with the same path, 12 is the daemon rather than the app, and
    // 11 is a copy elsewhere. The last two cases run the right program but have no info file or a
    // foreign identifier.
    const struct {
        std::int32_t pid;
        std::map<fs::path, std::string> files;
        std::optional<std::string> expected;
    } cases[] = {
        {10, ownInfo, prefix},
        {13, ownInfo, prefix},
        {0, ownInfo, std::nullopt},
        {-1, ownInfo, std::nullopt},
        {99, ownInfo, std::nullopt},
        {11, ownInfo, std::nullopt},
        {12, ownInfo, std::nullopt},
        {14, ownInfo, std::nullopt},
        {10, {}, std::nullopt},
        {10, {{"/opt/kestrand/share/kestrand/info/kestrand.json", R"({"CFBundleIdentifier":"org.example"})"}},
         std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lockWith(running, c.files).clientAppPath(c.pid), c.expected) << c.pid;
    }
}

TEST_F(AppBundleLockFakeTest, LocksAndUnlocksTheWholeTreeAndSaysSo) {
    CapturedLog log;
    auto lock = lockWith();
    EXPECT_TRUE(lock.lockApp(prefix));
    EXPECT_TRUE(flags.flagged(prefix + "/bin/kestrand"));
    EXPECT_EQ(lock.diskState(prefix), AppBundleLock::DiskState::locked);
    EXPECT_TRUE(lock.unlockApp(prefix));
    EXPECT_FALSE(flags.flagged(prefix));
    EXPECT_EQ(lock.diskState(prefix), AppBundleLock::DiskState::unlocked);
    // One notice for each change, and none for the two diskState() calls in between.
    EXPECT_EQ(log.at(LogLevel::notice),
              (std::vector<std::string>{"The daemon locks /opt/kestrand.", "The daemon unlocks /opt/kestrand."}));
}

TEST_F(AppBundleLockFakeTest, NeverLocksADecoyNorUnlocksASharedFolder) {
    CapturedLog log;
    // Both folders exist in the fake, so the refusals below are not merely due to missing paths.
    flags.add("/home/me/decoy");
    flags.add("/usr");
    auto lock = lockWith();
    EXPECT_FALSE(lock.lockApp("/home/me/decoy"));
    EXPECT_FALSE(lock.ensureLocked("/home/me/decoy"));
    EXPECT_FALSE(lock.unlockApp("/usr"));
    EXPECT_FALSE(lock.ensureUnlocked("/"));
    // Refusal comes before any write: not a single flag change was attempted.
    EXPECT_TRUE(flags.changes.empty());
    EXPECT_FALSE(log.at(LogLevel::error).empty());

    // Unlocking a prefix of its own that was locked under an earlier path is allowed.
    flags.add("/opt/kestrand-old", true);
    EXPECT_TRUE(lock.ensureUnlocked("/opt/kestrand-old"));
    EXPECT_FALSE(flags.flagged("/opt/kestrand-old"));
}

TEST_F(AppBundleLockFakeTest, RefusesALockedPrefixThatIsNotDedicated) {
    flags.add("/usr");
    flags.add("/usr/bin");
    // Here the layout itself names /usr, so the path equals the service's own prefix. It is
    // refused all the same, because locking it would freeze a folder shared with the rest of the
    // system.
    AppBundleLock lock(InstallLayout("/usr"), flags, processes({}), readerOf({}));
    EXPECT_FALSE(lock.lockApp("/usr"));
    EXPECT_TRUE(flags.changes.empty());
}

TEST_F(AppBundleLockFakeTest, EnsureActsOnlyWhenTheDiskDiffers) {
    auto lock = lockWith();
    EXPECT_TRUE(lock.ensureLocked(prefix));
    EXPECT_TRUE(lock.ensureLocked(prefix));
    // The second call finds the tree locked already and writes nothing. A change of the whole tree
    // counts as one entry here.
    EXPECT_EQ(flags.changes, (std::vector<std::string>{"lock /opt/kestrand"}));

    // Someone clears one flag behind the service's back: the next refresh relocks.
    flags.setFlag(prefix + "/bin/kestrand", false);
    // One cleared entry out of three is enough for partlyLocked, which ensureLocked treats as not
    // locked.
    EXPECT_EQ(lock.diskState(prefix), AppBundleLock::DiskState::partlyLocked);
    EXPECT_TRUE(lock.ensureLocked(prefix));
    EXPECT_TRUE(flags.flagged(prefix + "/bin/kestrand"));
    EXPECT_EQ(flags.changes.size(), 2u);

    EXPECT_TRUE(lock.ensureUnlocked(prefix));
    EXPECT_TRUE(lock.ensureUnlocked(prefix));
    // The relock was the second change and the first unlock the third; the repeated unlock adds
    // none.
    EXPECT_EQ(flags.changes.size(), 3u);
}

TEST_F(AppBundleLockFakeTest, AFailedLockIsRetriedAtEveryRefreshAndLoggedOnce) {
    CapturedLog log;
    auto lock = lockWith();
    // From here on, changing the flag of this one entry fails, while its neighbours can still be
    // changed.
    flags.stick(prefix + "/bin");
    EXPECT_FALSE(lock.ensureLocked(prefix));
    EXPECT_FALSE(lock.ensureLocked(prefix));
    // Both calls tried to write although the second one logged nothing: only the message is held
    // back, not the retry.
    EXPECT_EQ(flags.changes.size(), 2u);
    const auto errors = log.at(LogLevel::error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0],
              "The daemon cannot lock /opt/kestrand: 1 of 3 entries fail; /opt/kestrand/bin: Operation not permitted");
    // The rest of the tree is locked as far as it goes.
    EXPECT_TRUE(flags.flagged(prefix + "/bin/kestrand"));

    flags.unstick(prefix + "/bin");
    EXPECT_TRUE(lock.ensureLocked(prefix));
    EXPECT_EQ(lock.diskState(prefix), AppBundleLock::DiskState::locked);
    // The notice appears once, for the attempt that succeeded; the two failed ones did not
    // announce a lock.
    EXPECT_EQ(log.at(LogLevel::notice), (std::vector<std::string>{"The daemon locks /opt/kestrand."}));
}

TEST_F(AppBundleLockFakeTest, AMissingPathHasNothingToUnlock) {
    CapturedLog log;
    auto lock = lockWith();
    EXPECT_EQ(lock.diskState("/opt/gone"), AppBundleLock::DiskState::missing);
    // Ensuring asks for a state, and a path that does not exist is not locked, so this succeeds
    // without a write. The explicit unlockApp below asks for an action and fails with an error.
    EXPECT_TRUE(lock.ensureUnlocked("/opt/gone"));
    EXPECT_TRUE(flags.changes.empty());
    EXPECT_FALSE(lock.unlockApp("/opt/gone"));
    EXPECT_EQ(log.at(LogLevel::error).size(), 1u);
}

TEST_F(AppBundleLockFakeTest, AMissingPrefixIsNamedAsAMissingFolder) {
    CapturedLog log;
    // With no entries at all, even the layout's own prefix is missing. The message then names the
    // folder instead of counting failed entries.
    FakeImmutableFlags empty;
    AppBundleLock lock(InstallLayout("/opt/gone"), empty, processes({}), readerOf({}));
    EXPECT_FALSE(lock.lockApp("/opt/gone"));
    EXPECT_FALSE(lock.unlockApp("/opt/gone"));
    EXPECT_EQ(log.at(LogLevel::error),
              (std::vector<std::string>{"The daemon cannot lock /opt/gone: the folder does not exist.",
                                        "The daemon cannot unlock /opt/gone: the folder does not exist."}));
}

// The real flag on a tree made by the test under /var/tmp, which is a disk
// filesystem on the machines that run these tests (tmpfs has no such flag).
class AppBundleLockDiskTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The pid keeps parallel runs apart. The path is made canonical because it is later
        // compared with the links in /proc, which the kernel gives fully resolved.
        base_ = fs::canonical("/var/tmp") / ("kestrand-lock-" + std::to_string(::getpid()));
        // A run that was cut short may have left a flagged tree under the same pid, and remove_all
        // would throw on it.
        clear(base_);
        fs::remove_all(base_);
        prefix_ = base_ / "prefix";
        outside_ = base_ / "outside";
        for (const auto& dir : {prefix_ / "bin", prefix_ / "libexec", prefix_ / "share/kestrand/info",
                                prefix_ / "share/kestrand/deep/a/b/c", outside_ / "dir"}) {
            fs::create_directories(dir);
        }
        for (const auto& file : {prefix_ / "bin/kestrand", prefix_ / "libexec/kestrand-daemon",
                                 prefix_ / "share/kestrand/deep/a/b/c/leaf.txt", outside_ / "target.txt"}) {
            std::ofstream(file) << "x";
        }
        std::ofstream(prefix_ / "share/kestrand/info/kestrand.json") << appInfo;
        // Both links lead out of the prefix, so following one would show up as a flag on something
        // in outside_.
        fs::create_symlink(outside_ / "target.txt", prefix_ / "link-to-file");
        fs::create_directory_symlink(outside_ / "dir", prefix_ / "link-to-dir");
        // A plain blocking open of a pipe without a writer would hang, so this also checks that
        // walking the tree does not get stuck.
        ASSERT_EQ(::mkfifo((prefix_ / "pipe").c_str(), 0600), 0);
        // A FAIL inside a helper only leaves that helper; this wrapper makes SetUp stop as well.
        ASSERT_NO_FATAL_FAILURE(requireFlagSupport());
    }

    void TearDown() override {
        // Even root cannot delete immutable files, so the flags have to go first.
        clear(base_);
        fs::remove_all(base_);
    }

    // Fails, never skips, when the flag cannot be used here.
    void requireFlagSupport() {
        // The probe lies outside the prefix, so the tree under test starts untouched.
        const fs::path probe = outside_ / "target.txt";
        const int error = setFlag(probe, true);
        if (error == EPERM) FAIL() << "changing the immutable flag needs CAP_LINUX_IMMUTABLE (run as root)";
        if (error != 0) {
            FAIL() << "the filesystem of " << base_ << " has no immutable flag: "
                   << std::generic_category().message(error);
        }
        setFlag(probe, false);
    }

    // Clears the flag everywhere so that the tree can be removed.
    static void clear(const fs::path& root) {
        std::error_code error;
        // A root that does not exist is passed over, which is the normal case on the first call
        // from SetUp.
        if (fs::exists(root, error)) LinuxImmutableFlags().setTree(root, false);
    }

    // Returns 0 or the errno of the call that failed. It goes to the kernel directly, so tests can
    // change a flag without the class under test.
    static int setFlag(const fs::path& path, bool on) {
        // O_NOFOLLOW makes a link fail instead of reaching its target, and O_NONBLOCK keeps a pipe
        // from waiting for a writer.
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return errno;
        int flags = 0;
        int result = ::ioctl(fd, FS_IOC_GETFLAGS, &flags);
        if (result == 0) {
            // The ioctl replaces the whole flag word, so the other flags of the file are read
            // first and written back unchanged.
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            result = ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
        }
        // Saved before close, which may overwrite errno.
        const int error = result == 0 ? 0 : errno;
        ::close(fd);
        return error;
    }

    // statx needs no open file, so this also works on the pipe, and on a link it looks at the link
    // itself. If the call fails, the zeroed struct yields false and the EXPECT records the
    // failure.
    static bool isImmutable(const fs::path& path) {
        struct statx info {};
        EXPECT_EQ(::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE, &info), 0) << path;
        return (info.stx_attributes & STATX_ATTR_IMMUTABLE) != 0;
    }

    fs::path base_, prefix_, outside_;
    LinuxImmutableFlags flags_;
};

// Directories: prefix, bin, libexec, share, kestrand, info, deep, a, b, c;
// regular files: kestrand, kestrand-daemon, kestrand.json, leaf.txt.
constexpr std::size_t treeEntries = 14;

TEST_F(AppBundleLockDiskTest, LocksEveryDirectoryAndFileSoNothingCanChange) {
    const auto report = flags_.setTree(prefix_, true);
    EXPECT_TRUE(report.allFlagged()) << report.firstProblem;
    // The two links and the pipe are not part of the count.
    EXPECT_EQ(report.entries, treeEntries);
    for (const auto& path : {prefix_, prefix_ / "share/kestrand/deep/a/b/c", prefix_ / "bin/kestrand",
                             prefix_ / "share/kestrand/deep/a/b/c/leaf.txt"}) {
        EXPECT_TRUE(isImmutable(path)) << path;
    }
    std::error_code error;
    // The overload with an error code returns false where the other one would throw.
    EXPECT_FALSE(fs::remove(prefix_ / "bin/kestrand", error));
    EXPECT_FALSE(std::ofstream(prefix_ / "share/kestrand/deep/new.txt").is_open());
    // base_ is not flagged, so it is the flags on libexec and on the prefix that stop the move.
    EXPECT_NE(::rename((prefix_ / "libexec").c_str(), (base_ / "moved").c_str()), 0);

    const auto read = flags_.readTree(prefix_);
    EXPECT_EQ(read.entries, treeEntries);
    EXPECT_TRUE(read.allFlagged()) << read.firstProblem;
}

TEST_F(AppBundleLockDiskTest, UnlocksTheWholeTreeDirectoriesIncluded) {
    ASSERT_TRUE(flags_.setTree(prefix_, true).allFlagged());
    const auto report = flags_.setTree(prefix_, false);
    EXPECT_TRUE(report.noneFlagged()) << report.firstProblem;
    EXPECT_EQ(report.entries, treeEntries);
    EXPECT_TRUE(flags_.readTree(prefix_).noneFlagged());
    // Deleting needs both the file and its directory unlocked, and creating a file needs its
    // directory unlocked, so these two lines prove that directories were cleared too.
    EXPECT_TRUE(fs::remove(prefix_ / "share/kestrand/deep/a/b/c/leaf.txt"));
    EXPECT_TRUE(std::ofstream(prefix_ / "share/kestrand/deep/new.txt").is_open());
}

TEST_F(AppBundleLockDiskTest, FollowsNoLinkAndLeavesSpecialFilesAlone) {
    // Skipped links and pipes do not count as failures; otherwise allFlagged() would be false
    // here.
    ASSERT_TRUE(flags_.setTree(prefix_, true).allFlagged());
    EXPECT_FALSE(isImmutable(outside_ / "target.txt"));
    EXPECT_FALSE(isImmutable(outside_ / "dir"));
    EXPECT_FALSE(isImmutable(prefix_ / "pipe"));
}

TEST_F(AppBundleLockDiskTest, RefusesARootThatIsALinkAndReportsAMissingOne) {
    fs::create_directory_symlink(prefix_, base_ / "prefix-link");
    const auto viaLink = flags_.setTree(base_ / "prefix-link", true);
    // The link is refused as a root, not resolved: no entry is visited, one failure is reported,
    // and the tree behind it stays unflagged.
    EXPECT_EQ(viaLink.entries, 0u);
    EXPECT_EQ(viaLink.failures, 1u);
    EXPECT_FALSE(isImmutable(prefix_));

    const auto missing = flags_.setTree(base_ / "nothing", true);
    // A missing root is one failure as well, with rootMissing set to say why.
    EXPECT_TRUE(missing.rootMissing);
    EXPECT_EQ(missing.failures, 1u);
}

TEST_F(AppBundleLockDiskTest, TheServiceRelocksAFlagClearedBehindItsBack) {
    AppBundleLock lock(InstallLayout(prefix_), flags_, processes({}), readerOf({}));
    ASSERT_TRUE(lock.ensureLocked(prefix_.string()));
    EXPECT_EQ(lock.diskState(prefix_.string()), AppBundleLock::DiskState::locked);

    // The flag is cleared past the lock object, which has to notice it by reading the disk and not
    // by remembering its last call.
    ASSERT_EQ(setFlag(prefix_ / "bin/kestrand", false), 0);
    EXPECT_EQ(lock.diskState(prefix_.string()), AppBundleLock::DiskState::partlyLocked);
    EXPECT_TRUE(lock.ensureLocked(prefix_.string()));
    EXPECT_TRUE(isImmutable(prefix_ / "bin/kestrand"));

    EXPECT_TRUE(lock.ensureUnlocked(prefix_.string()));
    EXPECT_EQ(lock.diskState(prefix_.string()), AppBundleLock::DiskState::unlocked);
}

TEST(ExecutableOfProcess, ReadsTheKernelsLink) {
    EXPECT_EQ(executableOfProcess(::getpid()), fs::canonical("/proc/self/exe"));
    EXPECT_FALSE(executableOfProcess(0));
    EXPECT_FALSE(executableOfProcess(-5));
    // The largest 32-bit value lies far above the highest pid that Linux hands out, so no process
    // can have it.
    EXPECT_FALSE(executableOfProcess(std::numeric_limits<std::int32_t>::max()));
}

TEST_F(AppBundleLockDiskTest, ConfirmsARunningAppOfThePrefixThroughTheKernel) {
    // The one-byte file from SetUp cannot be executed, so a real program that simply waits takes
    // its place.
    fs::copy_file("/bin/sleep", prefix_ / "bin/kestrand", fs::copy_options::overwrite_existing);
    fs::copy_file("/bin/sleep", base_ / "kestrand-copy");
    // Both children get the same argv[0], so only the executable's path tells them apart. Until
    // execl takes effect, a child's link still names this test program; the wait below allows 500
    // rounds of 10 ms, about 5 s, for that.
    const auto start = [](const fs::path& program) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::execl(program.c_str(), "kestrand", "30", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        return pid;
    };
    const pid_t app = start(prefix_ / "bin/kestrand");
    const pid_t copy = start(base_ / "kestrand-copy");
    ASSERT_GT(app, 0);
    ASSERT_GT(copy, 0);
    // Wait until both children run their new program.
    for (int i = 0; i < 500 && (executableOfProcess(app) != prefix_ / "bin/kestrand" ||
                                executableOfProcess(copy) != base_ / "kestrand-copy");
         ++i) {
        ::usleep(10000);
    }

    AppBundleLock lock(InstallLayout(prefix_), flags_, executableOfProcess, InfoFile::systemReader());
    EXPECT_EQ(lock.clientAppPath(app), prefix_.string());
    // The same program under another path is refused, and so is this test process, which runs from
    // outside the prefix.
    EXPECT_FALSE(lock.clientAppPath(copy));
    EXPECT_FALSE(lock.clientAppPath(::getpid()));

    // The children would sleep for 30 s; they are killed and reaped so that none is left behind
    // when the tree is removed.
    for (const pid_t pid : {app, copy}) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
}

}  // namespace
}  // namespace kestrand
