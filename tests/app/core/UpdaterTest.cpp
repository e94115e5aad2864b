/*
 * Tests how an updater holds back an update while its install folder is locked, and how it hands
 * checks to its backend. The lock is real: the tests set and clear the immutable flag on a folder
 * made for the test, and the updater looks at that folder. Waits go through a fake wait or a fake
 * clock, so the thirty seconds between two looks pass at once. The backend comes from a factory
 * that the updater gets at construction, and the tests expect it only after start().
 */
#include "app/core/Updater.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "FakeContinuousClock.h"
#include "FakeWait.h"
#include "LogCapture.h"
#include "app/core/NullUpdateBackend.h"
#include "app/core/UpdateBackend.h"
#include "platform/Uuid.h"

namespace kestrand {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// chattr +i / -i on one folder. Needs CAP_LINUX_IMMUTABLE and a filesystem
// with the flag (ext4 here); returns the reason when it cannot.
std::string setImmutable(const fs::path& path, bool on) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::string("open: ") + std::strerror(errno);
    int flags = 0;
    std::string problem;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
        problem = std::string("FS_IOC_GETFLAGS: ") + std::strerror(errno);
    } else {
        // FS_IOC_SETFLAGS writes the whole set of flags, so the current set is read first and one
        // bit is changed in it. Writing the bit alone would ask the filesystem to drop the
        // folder's other flags.
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        if (::ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0) problem = std::string("FS_IOC_SETFLAGS: ") + std::strerror(errno);
    }
    ::close(fd);
    // An empty text means success; callers compare with "" so that a failed assertion prints the
    // reason.
    return problem;
}

class RecordingBackend : public UpdateBackend {
public:
    bool automatic = false;
    std::optional<Date> last;
    int checks = 0;
    bool automaticChecks() const override { return automatic; }
    void setAutomaticChecks(bool on) override { automatic = on; }
    std::optional<Date> lastCheckDate() const override { return last; }
    void checkForUpdates() override { ++checks; }
};

class UpdaterTest : public testing::Test {
protected:
    void SetUp() override {
        // /var/tmp lies on disk (a tmpfs /tmp has no immutable flag).
        prefix = fs::path("/var/tmp") / ("kestrand-updater-" + Uuid::random().text());
        fs::create_directories(prefix);
    }
    void TearDown() override {
        // The flag has to go first: nothing in an immutable folder can be removed, and remove_all
        // would throw. For a test that did not lock, this clears a bit that is not set.
        setImmutable(prefix, false);
        fs::remove_all(prefix);
    }
    void lock() {
        const auto problem = setImmutable(prefix, true);
        ASSERT_EQ(problem, "") << "The test needs root and a filesystem with the immutable flag at " << prefix;
    }

    fs::path prefix;
    FakeWait wait;
    // Points into the backend that an updater owns: null until the factory has run, and valid only
    // as long as that updater lives. A second factory run points it at the newer backend.
    RecordingBackend* backend = nullptr;
    Updater::BackendFactory factory = [this](Updater&) {
        auto made = std::make_unique<RecordingBackend>();
        // A known date, so that a test can see the updater take its last check from the backend.
        made->last = Date{800000000};
        backend = made.get();
        return made;
    };
};

TEST_F(UpdaterTest, RefusesAFoundUpdateWhileTheInstallIsLocked) {
    test::LogCapture log;
    Updater updater(prefix, factory, wait.function());
    EXPECT_FALSE(updater.isAppLocked());
    EXPECT_FALSE(updater.refuseWhileLocked("0.2"));
    // With no lock the answer is false and the callback stays untouched: the caller goes on with
    // the install itself.
    EXPECT_FALSE(updater.postponeInstallWhileLocked("0.2", [] { FAIL() << "nothing to hold"; }));
    EXPECT_TRUE(log.records.empty());

    lock();
    // The same updater object sees the new flag, so the lock is read again and not kept from
    // construction.
    EXPECT_TRUE(updater.isAppLocked());
    const auto refusal = updater.refuseWhileLocked("0.2");
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->domain, "studio.velno.Kestrand.updates");
    EXPECT_EQ(refusal->code, 1);
    EXPECT_EQ(refusal->description, "Kestrand can update when no block runs. Check again after the block ends.");
    // One line in total: asking isAppLocked() adds none at this level, the refusal does.
    EXPECT_EQ(log.at(LogLevel::notice, "updates"),
              (std::vector<std::string>{"A block locks the app. The updater does not offer 0.2."}));
}

TEST_F(UpdaterTest, AnInstallWaitsForTheEndOfTheLock) {
    test::LogCapture log;
    Updater updater(prefix, factory, wait.function());
    lock();
    int installs = 0;
    EXPECT_TRUE(updater.postponeInstallWhileLocked("0.3", [&] { ++installs; }));
    EXPECT_EQ(wait.asked, (std::vector<std::chrono::milliseconds>{30000ms}));
    // Runs the first wait by hand. The folder is still locked, so instead of installing the
    // updater asks for a second wait, and the count of waits goes from 1 to 2.
    ASSERT_TRUE(wait.runNext());  // still locked
    EXPECT_EQ(installs, 0);
    EXPECT_EQ(wait.asked.size(), 2u);
    ASSERT_EQ(setImmutable(prefix, false), "");
    ASSERT_TRUE(wait.runNext());
    EXPECT_EQ(installs, 1);
    // No wait is left after the install, so it cannot run a second time.
    EXPECT_TRUE(wait.pending.empty());
    EXPECT_EQ(log.at(LogLevel::notice, "updates"),
              (std::vector<std::string>{"A block locks the app. The install of 0.3 waits for the end of the lock.",
                                        "The lock ended. The install of 0.3 starts."}));
}

// The wait for the end of the lock counts continuous time (it goes on while
// the computer sleeps), like every wait of the app.
TEST_F(UpdaterTest, AnInstallLooksAtTheLockEveryThirtySecondsOfContinuousTime) {
    test::FakeContinuousClock clock;
    Updater updater(prefix, factory, clock);
    lock();
    int installs = 0;
    EXPECT_TRUE(updater.postponeInstallWhileLocked("0.3", [&] { ++installs; }));
    clock.advance(30s);
    EXPECT_EQ(installs, 0);
    ASSERT_EQ(setImmutable(prefix, false), "");
    // The look at 30 s found the lock and set the next one for 60 s. The lock ends just after the
    // first look, yet at 59.999 s nothing has happened; the last millisecond brings the install.
    clock.advance(29999ms);
    EXPECT_EQ(installs, 0);
    clock.advance(1ms);
    EXPECT_EQ(installs, 1);
    EXPECT_EQ(clock.pendingCount(), 0u);
    EXPECT_EQ(clock.requestedDelays(), (std::vector<std::chrono::nanoseconds>{30s, 30s}));
}

// Where the package manager updates Kestrand, a check on demand says so
// instead of doing nothing; a backend that updates itself answers itself.
TEST_F(UpdaterTest, ACheckOnDemandSaysThePackageManagerUpdates) {
    Updater updater(prefix, [](Updater&) { return std::make_unique<NullUpdateBackend>(); }, wait.function());
    QSignalSpy noted(&updater, &Updater::checkNoteChanged);
    updater.checkNow();  // no backend yet
    EXPECT_EQ(updater.checkNote(), "");
    updater.start();
    updater.checkNow();
    EXPECT_EQ(updater.checkNote(), "Your system\u2019s package manager updates Kestrand.");
    EXPECT_EQ(updater.property("checkNote").toString().toStdString(), updater.checkNote());
    updater.dismissCheckNote();
    EXPECT_EQ(updater.checkNote(), "");
    // One signal for the note that appears and one for its dismissal; the check before start()
    // sent none.
    EXPECT_EQ(noted.count(), 2);

    Updater selfUpdating(prefix, factory, wait.function());
    selfUpdating.start();
    selfUpdating.checkNow();
    // start() ran the factory of the fixture, so `backend` now belongs to this second updater.
    EXPECT_EQ(backend->checks, 1);
    EXPECT_EQ(selfUpdating.checkNote(), "");
}

TEST_F(UpdaterTest, AMissingInstallCountsAsUnlocked) {
    Updater updater(prefix / "absent", factory, wait.function());
    EXPECT_FALSE(updater.isAppLocked());
}

TEST_F(UpdaterTest, SwitchAndLastCheckFollowTheBackendFromStart) {
    Updater updater(prefix, factory, wait.function());
    QSignalSpy switched(&updater, &Updater::automaticChecksChanged);
    updater.checkNow();  // no controller yet: nothing happens
    // Before start() there is no backend to hold the setting, so the updater keeps the value
    // itself.
    updater.setAutomaticChecks(false);
    EXPECT_FALSE(updater.automaticChecks());
    EXPECT_FALSE(updater.lastCheck());
    updater.start();
    ASSERT_NE(backend, nullptr);
    // The backend's own setting (off) replaces the switch; no change to tell.
    EXPECT_FALSE(updater.automaticChecks());
    EXPECT_EQ(updater.lastCheck(), Date{800000000});
    updater.setAutomaticChecks(true);
    EXPECT_TRUE(backend->automatic);
    // One signal came from switching off before start() and one from switching on here; start()
    // added none, since off met off.
    EXPECT_EQ(switched.count(), 2);
    updater.checkNow();
    EXPECT_EQ(backend->checks, 1);
    // The backend's date changes without a word to the updater; didFinishUpdateCycle() is what
    // makes it take the new date.
    backend->last = Date{800000600};
    updater.didFinishUpdateCycle();
    EXPECT_EQ(updater.lastCheck(), Date{800000600});
    auto* first = backend;
    updater.start();
    // The factory would have set `backend` to a new object, so an equal pointer shows that a
    // second start() keeps the first backend.
    EXPECT_EQ(backend, first);
}

}  // namespace
}  // namespace kestrand
