/*
 * Checks when a replaced executable makes the daemon ask for its exit: a new fingerprint must be
 * seen on two checks in a row. Most tests call checkExecutableFingerprint by hand, one call per
 * tick, which keeps them free of timing; the last ones let the timer run on the io_context. The
 * fixture holds the file on disk and counts the exit requests. A watcher takes its start
 * fingerprint when it is made, so a test changes the file only after that.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "daemon/ServiceValues.h"
#include "daemon/UpdateWatch.h"
#include "tests/daemon/DaemonTestSupport.h"

using namespace kestrand;
using namespace kestrand::test;

namespace {

namespace fs = std::filesystem;

constexpr const char* exitText = "A new daemon executable is on disk. The daemon exits, so systemd starts the new one.";

class UpdateWatchTest : public testing::Test {
protected:
    UpdateWatchTest() { executable = temp.write("libexec/kestrand-daemon", "build 1"); }

    // Reads the fingerprint of the file as it is now and passes it as the one the daemon started
    // with. The file must exist at this point, because the result is dereferenced unchecked.
    std::unique_ptr<UpdateWatch> watch(std::chrono::milliseconds interval = UpdateWatch::checkInterval) {
        return std::make_unique<UpdateWatch>(io.get_executor(), executable.string(),
                                             *ServiceValues::fileFingerprint(executable.string()),
                                             [this] { ++exitRequests; }, interval);
    }
    // Puts the content on disk; nullptr removes the file.
    void place(const char* content) {
        if (content) {
            temp.write("libexec/kestrand-daemon", content);
        } else {
            fs::remove(executable);
        }
    }

    asio::io_context io;
    TempFolder temp;
    fs::path executable;
    int exitRequests = 0;
    LogRecords logs;
};

TEST_F(UpdateWatchTest, ExitsOnlyAfterTheSameNewFileOnTwoTicksInARow) {
    struct Case {
        const char* name;
        std::vector<const char*> ticks;  // the file on each tick; nullptr: missing
        int exitTick;                    // 0-based; -1: no exit
    };
    // In "replaced twice quickly", build 2 is pending after tick 0, build 3 differs and takes its
    // place on tick 1, and tick 2 confirms it. A missing file or the start build clears what is
    // pending: in "put back" the build 2 of tick 2 counts as a first sighting again, so no exit
    // follows.
    const Case cases[] = {
        {"unchanged", {"build 1", "build 1", "build 1"}, -1},
        {"replaced once", {"build 2", "build 2"}, 1},
        {"replaced twice quickly", {"build 2", "build 3", "build 3"}, 2},
        {"missing in the middle", {"build 2", nullptr, "build 2", "build 2"}, 3},
        {"put back", {"build 2", "build 1", "build 2"}, -1},
    };
    for (const auto& c : cases) {
        // Restores the start build before the watcher is made; otherwise the last file of the
        // previous case would become the start fingerprint.
        place("build 1");
        auto watcher = watch();
        exitRequests = 0;
        int exitTick = -1;
        for (std::size_t tick = 0; tick < c.ticks.size(); ++tick) {
            place(c.ticks[tick]);
            watcher->checkExecutableFingerprint();
            // Keeps the first tick with a request, so a later one cannot move the result.
            if (exitRequests > 0 && exitTick < 0) exitTick = static_cast<int>(tick);
        }
        EXPECT_EQ(exitTick, c.exitTick) << c.name;
        EXPECT_LE(exitRequests, 1) << c.name;
    }
    // The records add up over all cases: three of the five end in an exit, and each of those logs
    // the text once.
    EXPECT_EQ(logs.count(LogLevel::notice, exitText), 3);
}

TEST_F(UpdateWatchTest, RemembersTheNewFingerprintBetweenTicks) {
    auto watcher = watch();
    place("build 2");
    watcher->checkExecutableFingerprint();
    // The watcher fingerprints the file and the test the text, so both ways must give the same
    // value for the same bytes.
    EXPECT_EQ(watcher->pendingFingerprint(), ServiceValues::fingerprint("build 2"));
    place("build 1");
    watcher->checkExecutableFingerprint();
    EXPECT_FALSE(watcher->pendingFingerprint());
}

TEST_F(UpdateWatchTest, AsksForTheExitOnce) {
    auto watcher = watch();
    place("build 2");
    // The second tick makes the request; the third and fourth see the same new file and must not
    // repeat it.
    for (int tick = 0; tick < 4; ++tick) watcher->checkExecutableFingerprint();
    EXPECT_EQ(exitRequests, 1);
    EXPECT_TRUE(watcher->hasRequestedExit());
}

TEST_F(UpdateWatchTest, DoesNotWatchWithoutAStartFingerprint) {
    // The marker for an unreadable file takes the place of a fingerprint. If it were compared like
    // one, each readable file would look new and the daemon would exit without an update.
    UpdateWatch watcher(io.get_executor(), executable.string(), std::string(ServiceValues::unavailable),
                        [this] { ++exitRequests; }, std::chrono::milliseconds(5));
    EXPECT_FALSE(watcher.start());
    EXPECT_EQ(logs.count(LogLevel::error, "The daemon cannot read its executable. It does not watch for updates."), 1);
    place("build 2");
    // With an interval of 5 ms, a timer started by mistake would have time for the two ticks that
    // an exit needs.
    io.run_for(std::chrono::milliseconds(50));
    EXPECT_EQ(exitRequests, 0);
}

TEST_F(UpdateWatchTest, WithoutAPathNothingIsPending) {
    UpdateWatch watcher(io.get_executor(), std::nullopt, "abc", [this] { ++exitRequests; });
    // Two checks, because a single one never leads to an exit; the absent path must not count as a
    // new file on either.
    watcher.checkExecutableFingerprint();
    watcher.checkExecutableFingerprint();
    EXPECT_FALSE(watcher.pendingFingerprint());
    EXPECT_EQ(exitRequests, 0);
}

TEST_F(UpdateWatchTest, TheTimerFindsAReplacedExecutable) {
    auto watcher = watch(std::chrono::milliseconds(10));
    ASSERT_TRUE(watcher->start());
    EXPECT_EQ(logs.count(LogLevel::notice, "The daemon watches " + executable.string() + " for updates."), 1);
    place("build 2");
    EXPECT_TRUE(runUntil(io, [&] { return exitRequests > 0; }));
    // No tick runs after the request.
    io.restart();
    // run_for returns at once on a stopped context, so without the restart above this wait would
    // prove nothing. Its 50 ms span several intervals of 10 ms.
    io.run_for(std::chrono::milliseconds(50));
    EXPECT_EQ(exitRequests, 1);
}

TEST_F(UpdateWatchTest, AnUnchangedExecutableNeverEndsTheService) {
    auto watcher = watch(std::chrono::milliseconds(5));
    ASSERT_TRUE(watcher->start());
    // Leaves time for up to about twenty ticks, far more than the two that would confirm a change.
    io.run_for(std::chrono::milliseconds(100));
    EXPECT_EQ(exitRequests, 0);
    EXPECT_FALSE(watcher->pendingFingerprint());
}

}  // namespace
