#include "filter/linux/ClockChangeWatch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "platform/Calendar.h"
#include "platform/ipc/IoThreadPool.h"
#include "tests/filter/LogCapture.h"
#include "tests/filter/PlanSupport.h"
#include "tests/filter/TempDirectory.h"

namespace kestrand {
namespace {

using namespace std::chrono_literals;

// The zone the process is in, as the test sets it.
class TestZone {
public:
    TestZone() {
        Calendar::setZoneSource([this] {
            std::lock_guard guard(mutex_);
            return name_;
        });
    }
    ~TestZone() { Calendar::setZoneSource({}); }
    void set(std::string name) {
        std::lock_guard guard(mutex_);
        name_ = std::move(name);
    }

private:
    std::mutex mutex_;
    std::string name_ = "UTC";
};

bool waitFor(const std::function<bool()>& condition) {
    for (auto until = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < until;) {
        if (condition()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return condition();
}

class ClockChangeWatchTest : public testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(etc);
        BlockPlan plan;
        // 10:00 to 11:00 every day, local time; the test's moment is 10:30 UTC.
        plan.schedules.push_back(test::dailySchedule({"blocked.test"}, 600, 660));
        ASSERT_FALSE(cache.update(FilterPlanPush{1, plan}, now));
    }

    bool blocks() { return cache.blocked(now)->matchingDomain("blocked.test").has_value(); }

    test::LogCapture logs;
    TestZone zone;
    test::TempDirectory directory;
    std::filesystem::path etc = directory.path() / "etc";
    RuleCache cache{directory.path() / "state"};
    ClockReading now = test::clockAt(test::mondayMorning);
    ipc::IoThreadPool pool{1};
};

TEST_F(ClockChangeWatchTest, AZoneChangeFindsTheBlockedHostsAgainAtOnce) {
    ClockChangeWatch watch(pool.executor(), cache, [this] { return now; }, etc);
    EXPECT_TRUE(blocks());
    // 19:30 in Tokyo: the window is over there. Without the watch the set
    // computed above would hold until the window's end in UTC.
    zone.set("Asia/Tokyo");
    std::filesystem::create_symlink("/usr/share/zoneinfo/Asia/Tokyo", etc / "localtime");
    ASSERT_TRUE(waitFor([&] {
        return logs.count(LogLevel::notice, "The filter finds the blocked hosts again after the time zone change.") == 1;
    }));
    // The new set is built on the cache's worker; it is in force within
    // moments, not at the window's end an hour later.
    EXPECT_TRUE(waitFor([&] { return !blocks(); }));
}

TEST_F(ClockChangeWatchTest, AWatchThatCannotBeMadeIsLoggedAndTheCacheStillWorks) {
    ClockChangeWatch watch(pool.executor(), cache, [this] { return now; }, directory.path() / "no-such-folder");
    EXPECT_TRUE(logs.containsPrefix(LogLevel::error, "The filter cannot watch time zone changes: status "));
    EXPECT_TRUE(blocks());
}

}  // namespace
}  // namespace kestrand
