/*
 * Checks that ClockWatcher reports changes to the zone files of a folder and that AsioClockWatcher
 * passes them to a callback on a strand. The fixture gives its tests a fresh temporary folder to
 * change instead of the real system one. A test makes a change first and asks the watcher
 * afterwards; whether a descriptor would wake an event loop is found with a poll that does not
 * wait.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "platform/linux/AsioClockWatcher.h"
#include "platform/linux/ClockWatcher.h"

using namespace kestrand;

namespace {

namespace fs = std::filesystem;

class ClockWatcherTest : public testing::Test {
protected:
    ClockWatcherTest() {
        // mkdtemp replaces the six X in place, so the pattern has to be a writable string and
        // holds the real path afterwards.
        std::string pattern = (fs::temp_directory_path() / "kestrand-clock-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        etc = pattern;
    }
    ~ClockWatcherTest() override {
        // The error_code overload keeps a failed clean-up from throwing out of the destructor.
        std::error_code ignored;
        fs::remove_all(etc, ignored);
    }
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // caller asks for events.
    void write(const std::string& name, const std::string& text) { std::ofstream(etc / name) << text; }

    static bool readable(int fd) {
        pollfd entry{fd, POLLIN, 0};
        return ::poll(&entry, 1, 0) == 1 && (entry.revents & POLLIN);
    }

    fs::path etc;
};

TEST_F(ClockWatcherTest, OpensBothWatches) {
    const ClockWatcher watcher(etc);
    EXPECT_GE(watcher.clockDescriptor(), 0);
    EXPECT_GE(watcher.zoneDescriptor(), 0);
    EXPECT_EQ(watcher.clockProblem(), "");
    EXPECT_EQ(watcher.zoneProblem(), "");
    // Nothing happened: neither descriptor wakes, and reading finds nothing.
    EXPECT_FALSE(readable(watcher.clockDescriptor()));
    EXPECT_FALSE(readable(watcher.zoneDescriptor()));
}

TEST_F(ClockWatcherTest, SeesEachWayTheZoneFilesChange) {
    ClockWatcher watcher(etc);
    struct Step {
        const char* name;
        std::function<void()> change;
        bool zoneChanged;
    };
    const Step steps[] = {
        {"link localtime", [&] { fs::create_symlink("/usr/share/zoneinfo/Europe/Vienna", etc / "localtime"); }, true},
        {"write timezone", [&] { write("timezone", "Europe/Vienna\n"); }, true},
        {"move a new link into place",
         [&] {
             fs::create_symlink("/usr/share/zoneinfo/Asia/Tokyo", etc / ".localtime.tmp");
             // localtime still exists from the first step, so create_symlink onto it would throw;
             // rename replaces it.
             fs::rename(etc / ".localtime.tmp", etc / "localtime");
         },
         true},
        {"remove localtime", [&] { fs::remove(etc / "localtime"); }, true},
        {"another file", [&] { write("hostname", "box\n"); }, false},
        {"nothing", [] {}, false},
    };
    for (const auto& step : steps) {
        step.change();
        // One call has to drain what a step caused, even for a file that does not count: a
        // leftover event would keep the descriptor readable.
        EXPECT_EQ(watcher.takeZoneChange(), step.zoneChanged) << step.name;
        // Every event was read.
        EXPECT_FALSE(readable(watcher.zoneDescriptor())) << step.name;
    }
}

TEST_F(ClockWatcherTest, AFolderThatCannotBeWatchedIsReported) {
    ClockWatcher watcher(etc / "missing");
    EXPECT_EQ(watcher.zoneDescriptor(), -1);
    EXPECT_NE(watcher.zoneProblem().find((etc / "missing").string()), std::string::npos);
    EXPECT_FALSE(watcher.takeZoneChange());
    // The clock watch does not depend on the folder.
    EXPECT_GE(watcher.clockDescriptor(), 0);
}

TEST_F(ClockWatcherTest, NoClockSettingIsSeenWhenNoneHappened) {
    ClockWatcher watcher(etc);
    EXPECT_FALSE(watcher.takeClockSet());
    EXPECT_FALSE(readable(watcher.clockDescriptor()));
}

TEST(ClockWatcher, NamesTheZoneFiles) {
    EXPECT_TRUE(ClockWatcher::isZoneFileName("localtime"));
    EXPECT_TRUE(ClockWatcher::isZoneFileName("timezone"));
    EXPECT_FALSE(ClockWatcher::isZoneFileName("localtime.tmp"));
    EXPECT_FALSE(ClockWatcher::isZoneFileName(""));
}

TEST_F(ClockWatcherTest, AsioDeliversZoneChangesOnTheExecutor) {
    asio::io_context io;
    auto strand = asio::make_strand(asio::any_io_executor(io.get_executor()));
    std::vector<ClockChange> changes;
    bool onStrand = true;
    auto watch = AsioClockWatcher::start(strand, [&](ClockChange change) {
        // And-ed, so one call off the strand leaves it false for good.
        onStrand = onStrand && strand.running_in_this_thread();
        changes.push_back(change);
    }, etc);
    // Without a folder watch the loop below could only run out its ten seconds, so stop here.
    ASSERT_EQ(watch->watcher().zoneProblem(), "");

    write("timezone", "UTC\n");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (changes.empty() && std::chrono::steady_clock::now() < deadline) {
        io.run_one_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(changes, (std::vector<ClockChange>{ClockChange::timeZone}));
    EXPECT_TRUE(onStrand);

    // After stop nothing more is delivered, and the descriptors stay the
    // watcher's to close.
    asio::post(strand, [&] { watch->stop(); });
    io.run_for(std::chrono::milliseconds(20));
    write("timezone", "Europe/Vienna\n");
    // Once its work runs out the io_context counts as stopped, and run_for would return at once
    // without giving a late delivery its chance; restart clears that.
    io.restart();
    io.run_for(std::chrono::milliseconds(50));
    EXPECT_EQ(changes.size(), 1u);
    watch.reset();
}

}  // namespace
