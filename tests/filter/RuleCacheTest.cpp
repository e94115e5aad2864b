#include "filter/RuleCache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "plan/PlanJson.h"
#include "platform/Calendar.h"
#include "tests/filter/LogCapture.h"
#include "tests/filter/PlanSupport.h"
#include "tests/filter/SlowBuilder.h"
#include "tests/filter/TempDirectory.h"

namespace kestrand {
namespace {

using test::clockAt;
using test::mondayMorning;

std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeText(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

mode_t modeOf(const std::filesystem::path& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0);
    return st.st_mode & 07777;
}

// Whether `host` is blocked at `now` once the rebuild that a flow at `now`
// sets off is in force (that flow itself goes on with the set before).
bool blocks(RuleCache& cache, const std::string& host, ClockReading now) {
    cache.blocked(now);
    cache.waitForRebuild();
    return cache.blocked(now)->matchingDomain(host).has_value();
}

class RuleCacheTest : public testing::Test {
protected:
    void TearDown() override { Calendar::setZoneSource({}); }

    test::LogCapture logs;
    test::TempDirectory temp;
    std::filesystem::path directory = temp.path() / "kestrand-filter";
    ClockReading now = clockAt(mondayMorning);
};

TEST_F(RuleCacheTest, StartsEmptyWithoutAFile) {
    RuleCache cache(directory);
    EXPECT_EQ(logs.count(LogLevel::notice, "The filter has no plan on disk."), 1);
    EXPECT_FALSE(cache.holdsCopy());
    EXPECT_EQ(cache.planCopy(), std::nullopt);
    EXPECT_EQ(cache.revision(), std::nullopt);
    EXPECT_TRUE(cache.blocked(now)->empty());
}

TEST_F(RuleCacheTest, FirstPushWritesEvenAnEmptyPlanPrivately) {
    RuleCache cache(directory);
    EXPECT_EQ(cache.update(FilterPlanPush{1, BlockPlan{}}, now), std::nullopt);
    ASSERT_TRUE(std::filesystem::exists(cache.file()));
    EXPECT_EQ(modeOf(directory), 0700u);
    EXPECT_EQ(modeOf(cache.file()), 0600u);
    EXPECT_TRUE(cache.holdsCopy());
    EXPECT_EQ(cache.planCopy(), BlockPlan{});
    EXPECT_EQ(cache.revision(), 1);
    EXPECT_EQ(logs.count(LogLevel::notice, "The filter keeps 0 blocks, 0 schedules, 0 hosts now."), 1);
}

TEST_F(RuleCacheTest, WritesThePlanWithoutRevisionAndReadsItBackAfterARestart) {
    auto plan = test::planBlocking({"a.example", "www.b.example", "A.example."});
    plan.blocks[0].end = mondayMorning.adding(3600.25);
    {
        RuleCache cache(directory);
        ASSERT_EQ(cache.update(FilterPlanPush{7, plan}, now), std::nullopt);
        EXPECT_EQ(logs.count(LogLevel::notice, "The filter keeps 1 blocks, 0 schedules, 2 hosts now."), 1);
    }
    auto json = nlohmann::json::parse(readText(directory / "plan.json"));
    EXPECT_FALSE(json.contains("revision"));
    EXPECT_EQ(blockPlanFromJson(json, DateForm::number), plan);

    logs.clear();
    RuleCache restarted(directory);
    EXPECT_EQ(logs.count(LogLevel::notice, "The filter reads 1 blocks from disk."), 1);
    EXPECT_TRUE(restarted.holdsCopy());
    EXPECT_EQ(restarted.planCopy(), plan);
    EXPECT_EQ(restarted.revision(), std::nullopt) << "the revision is never stored";
    EXPECT_TRUE(blocks(restarted, "x.b.example", now)) << "enforced from the first flow";
}

TEST_F(RuleCacheTest, DamagedCopyIsLoggedKeptAndReplacedByTheNextPush) {
    std::filesystem::create_directories(directory);
    for (const std::string damaged : {"{\"blocks\": [", "[]", "{\"blocks\": [{\"id\": 3}]}", "\xFF\xFE"}) {
        writeText(directory / "plan.json", damaged);
        logs.clear();
        RuleCache cache(directory);
        EXPECT_TRUE(logs.containsPrefix(LogLevel::error, "The filter cannot read its plan: ")) << damaged;
        EXPECT_FALSE(cache.holdsCopy());
        EXPECT_EQ(readText(directory / "plan.json"), damaged) << "left untouched";
    }
    RuleCache cache(directory);
    auto plan = test::planBlocking({"a.example"});
    ASSERT_EQ(cache.update(FilterPlanPush{1, plan}, now), std::nullopt);
    EXPECT_EQ(blockPlanFromJson(nlohmann::json::parse(readText(directory / "plan.json")), DateForm::number), plan);
}

TEST_F(RuleCacheTest, SamePlanAgainOnlyTakesTheRevision) {
    RuleCache cache(directory);
    auto plan = test::planBlocking({"a.example"});
    ASSERT_EQ(cache.update(FilterPlanPush{1, plan}, now), std::nullopt);
    std::filesystem::remove(cache.file());
    logs.clear();

    EXPECT_EQ(cache.update(FilterPlanPush{2, plan}, now), std::nullopt);
    EXPECT_EQ(cache.revision(), 2);
    EXPECT_FALSE(std::filesystem::exists(cache.file())) << "not written again";
    EXPECT_TRUE(logs.records().empty());

    EXPECT_EQ(cache.update(FilterPlanPush{std::nullopt, plan}, now), std::nullopt);
    EXPECT_EQ(cache.revision(), std::nullopt) << "an absent revision is taken too";
}

// Only another set of blocked hosts is news: the same plan again, or
// another plan with the same hosts, is not.
TEST_F(RuleCacheTest, TellsOfEachOtherSetOfBlockedHostsBeforeThePushReturns) {
    RuleCache cache(directory);
    int told = 0;
    cache.onSetChange([&told] { ++told; });
    auto plan = test::planBlocking({"a.example"});
    ASSERT_EQ(cache.update(FilterPlanPush{1, plan}, now), std::nullopt);
    EXPECT_EQ(told, 1);
    ASSERT_EQ(cache.update(FilterPlanPush{2, plan}, now), std::nullopt);
    auto renamed = plan;
    renamed.blocks[0].name = "another name";
    ASSERT_EQ(cache.update(FilterPlanPush{3, renamed}, now), std::nullopt);
    EXPECT_EQ(told, 1);
    ASSERT_EQ(cache.update(FilterPlanPush{4, test::planBlocking({"a.example", "b.example"})}, now), std::nullopt);
    EXPECT_EQ(told, 2);
    cache.onSetChange({});
    ASSERT_EQ(cache.update(FilterPlanPush{5, BlockPlan{}}, now), std::nullopt);
    EXPECT_EQ(told, 2);
}

TEST_F(RuleCacheTest, FailedWriteKeepsThePlanInForceAndTheSamePlanRetries) {
    std::filesystem::create_directories(directory.parent_path());
    writeText(directory, "not a directory");
    RuleCache cache(directory);
    auto plan = test::planBlocking({"a.example"});

    auto error = cache.update(FilterPlanPush{1, plan}, now);
    ASSERT_TRUE(error.has_value());
    EXPECT_FALSE(error->empty());
    EXPECT_TRUE(blocks(cache, "a.example", now)) << "enforced although not saved";
    EXPECT_EQ(cache.revision(), 1);
    EXPECT_EQ(cache.planCopy(), plan);
    EXPECT_EQ(logs.count(LogLevel::notice, "The filter keeps 1 blocks, 0 schedules, 1 hosts now."), 0);

    std::filesystem::remove(directory);
    EXPECT_EQ(cache.update(FilterPlanPush{2, plan}, now), std::nullopt);
    EXPECT_TRUE(std::filesystem::exists(cache.file()));
    EXPECT_EQ(logs.count(LogLevel::notice, "The filter keeps 1 blocks, 0 schedules, 1 hosts now."), 1);
    EXPECT_EQ(cache.update(FilterPlanPush{3, plan}, now), std::nullopt);
    EXPECT_EQ(logs.count(LogLevel::notice, "The filter keeps 1 blocks, 0 schedules, 1 hosts now."), 1);
}

// Every command of any account brings a push; the line on the figures is
// not written per push but when the figures change, at most once a window
// (here 300 ms), and the last figures always show.
TEST_F(RuleCacheTest, ManyPushesWriteTheFiguresLineOnlyWhenTheyChangeAndAtMostOnceAWindow) {
    const std::string one = "The filter keeps 1 blocks, 0 schedules, 1 hosts now.";
    const std::string two = "The filter keeps 1 blocks, 0 schedules, 2 hosts now.";
    const auto lines = [&] { return logs.count(LogLevel::notice, one) + logs.count(LogLevel::notice, two); };
    const auto waitForLines = [&](int count) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (lines() < count && std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return lines();
    };
    RuleCache cache(directory, {}, std::chrono::milliseconds(300));
    std::int64_t revision = 0;
    // Each push another plan (a renamed block) with the same figures.
    for (int i = 0; i < 40; ++i) {
        auto plan = test::planBlocking({"a.example"});
        plan.blocks[0].name = "Name " + std::to_string(i);
        ASSERT_EQ(cache.update(FilterPlanPush{++revision, plan}, now), std::nullopt);
    }
    EXPECT_EQ(logs.count(LogLevel::notice, one), 1);

    // A changed count shows, within the window.
    ASSERT_EQ(cache.update(FilterPlanPush{++revision, test::planBlocking({"a.example", "b.example"})}, now),
              std::nullopt);
    EXPECT_EQ(waitForLines(2), 2);
    EXPECT_EQ(logs.count(LogLevel::notice, two), 1);

    // Counts that change at every push: a line a window, not one a push,
    // and the last push's figures (other than the last line's) are the
    // last line.
    logs.clear();
    const auto began = std::chrono::steady_clock::now();
    for (int i = 0; i <= 60; ++i) {
        const auto plan = i % 2 == 0 ? test::planBlocking({"a.example"}) : test::planBlocking({"a.example", "c.example"});
        ASSERT_EQ(cache.update(FilterPlanPush{++revision, plan}, now), std::nullopt);
    }
    const auto windows = (std::chrono::steady_clock::now() - began) / std::chrono::milliseconds(300);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_LE(lines(), windows + 2);
    ASSERT_FALSE(logs.messages().empty());
    EXPECT_EQ(logs.messages().back(), one);
}

TEST_F(RuleCacheTest, BlockedSetEndsWithTheBlock) {
    RuleCache cache(directory);
    auto plan = test::planBlocking({"a.example"});
    plan.blocks[0].end = mondayMorning.adding(10);
    ASSERT_EQ(cache.update(FilterPlanPush{1, plan}, now), std::nullopt);
    EXPECT_TRUE(blocks(cache, "a.example", clockAt(mondayMorning.adding(9.9), 9.9)));
    EXPECT_FALSE(blocks(cache, "a.example", clockAt(mondayMorning.adding(10), 10)));
}

// A schedule from 10:00 to 11:00 UTC every day; the cache computes at 10:30.
class RuleCacheScheduleTest : public RuleCacheTest {
protected:
    void SetUp() override {
        Calendar::setZoneSource([this] { return zone; });
        BlockPlan plan;
        plan.schedules.push_back(test::dailySchedule({"a.example"}, 600, 660));
        ASSERT_EQ(cache.update(FilterPlanPush{1, plan}, now), std::nullopt);
        ASSERT_TRUE(blocks(cache, "a.example", now));
    }

    std::string zone = "UTC";
    RuleCache cache{directory};
};

TEST_F(RuleCacheScheduleTest, ClockSetBackRecomputesWithinAMinute) {
    // The wall clock jumps back to 09:30, outside the schedule; the set
    // computed at 10:30 is still valid by the wall clock until 10:31.
    auto setBack = mondayMorning.adding(-3600);
    EXPECT_TRUE(blocks(cache, "a.example", clockAt(setBack.adding(30), 30)));
    EXPECT_TRUE(blocks(cache, "a.example", clockAt(setBack.adding(59), 59)));
    EXPECT_FALSE(blocks(cache, "a.example", clockAt(setBack.adding(60), 60)));
}

TEST_F(RuleCacheScheduleTest, WallClockAloneRecomputesAfterAMinute) {
    // 10:30 in UTC is 11:30 in Europe/Berlin, after the schedule. Without a
    // notice of the change the set is recomputed 60 s after it was made.
    zone = "Europe/Berlin";
    EXPECT_TRUE(blocks(cache, "a.example", clockAt(mondayMorning.adding(59.9), 59.9)));
    EXPECT_FALSE(blocks(cache, "a.example", clockAt(mondayMorning.adding(60), 60)));
}

TEST_F(RuleCacheScheduleTest, TimeZoneChangeRecomputesAtTheNextRead) {
    zone = "Europe/Berlin";
    cache.clockChanged("the time-zone change");
    EXPECT_EQ(logs.count(LogLevel::notice, "The filter finds the blocked hosts again after the time-zone change."), 1);
    EXPECT_FALSE(blocks(cache, "a.example", clockAt(mondayMorning.adding(1), 1)));
}

TEST_F(RuleCacheScheduleTest, RecomputesAtThePlansNextChange) {
    // The range ends at 11:00; the next read at 11:00 recomputes although
    // less than a minute passed on the monotonic clock.
    EXPECT_TRUE(blocks(cache, "a.example", clockAt(mondayMorning.adding(1799), 0)));
    EXPECT_FALSE(blocks(cache, "a.example", clockAt(mondayMorning.adding(1800), 0)));
}

class RuleCacheRebuildTest : public RuleCacheTest {
protected:
    std::mutex zoneMutex;
    std::string zone = "UTC";

    void TearDown() override {
        builder.open();  // never leave the worker held
        RuleCacheTest::TearDown();
    }

    // The set a flow at `at` gets, or null when the flow had to wait.
    std::shared_ptr<const HostMatcher> promptVerdict(ClockReading at) {
        auto verdict = std::async(std::launch::async, [this, at] { return cache.blocked(at); });
        if (verdict.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            builder.open();
            verdict.wait();
            return nullptr;
        }
        return verdict.get();
    }

    test::SlowBuilder builder;
    RuleCache cache{directory, builder.builder()};
};

TEST_F(RuleCacheRebuildTest, FlowsGoOnWithThePreviousSetWhileAPushIsBuilt) {
    const auto first = test::planBlocking({"a.example"});
    const auto second = test::planBlocking({"b.example"});
    ASSERT_EQ(cache.update(FilterPlanPush{1, first}, now), std::nullopt);
    const auto before = cache.blocked(now);
    ASSERT_TRUE(before->matchingDomain("a.example"));

    builder.shut();
    auto push = std::async(std::launch::async, [&] { return cache.update(FilterPlanPush{2, second}, now); });
    ASSERT_TRUE(builder.holdsABuild());
    // Also a flow that finds the set past its 60 s does not wait.
    for (const auto at : {now, clockAt(mondayMorning.adding(61), 61)}) {
        EXPECT_EQ(promptVerdict(at), before) << "a flow waited for the rebuild";
    }
    EXPECT_EQ(push.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout)
        << "the push returns only once its set is in force";
    // Reads answer from the plan in force: the push is not taken yet.
    EXPECT_EQ(cache.revision(), 1);
    EXPECT_EQ(cache.planCopy(), first);

    builder.open();
    EXPECT_EQ(push.get(), std::nullopt);
    EXPECT_EQ(cache.revision(), 2);
    EXPECT_EQ(cache.planCopy(), second);
    EXPECT_TRUE(blocks(cache, "b.example", now));
    EXPECT_FALSE(blocks(cache, "a.example", now));
}

// The first push: while it is built the filter holds no copy and no
// revision, as before it came.
TEST_F(RuleCacheRebuildTest, AFirstPushIsNoCopyUntilItsSetIsInForce) {
    builder.shut();
    auto push = std::async(std::launch::async,
                           [this] { return cache.update(FilterPlanPush{1, test::planBlocking({"a.example"})}, now); });
    ASSERT_TRUE(builder.holdsABuild());
    EXPECT_FALSE(cache.holdsCopy());
    EXPECT_EQ(cache.planCopy(), std::nullopt);
    EXPECT_EQ(cache.revision(), std::nullopt);
    builder.open();
    EXPECT_EQ(push.get(), std::nullopt);
    EXPECT_TRUE(cache.holdsCopy());
    EXPECT_EQ(cache.revision(), 1);
}

TEST_F(RuleCacheRebuildTest, EqualHostsKeepTheSameMatcher) {
    auto plan = test::planBlocking({"a.example", "b.example"});
    plan.blocks.push_back(test::block({"c.example"}, mondayMorning.adding(-60)));
    ASSERT_EQ(cache.update(FilterPlanPush{1, plan}, now), std::nullopt);
    const auto first = cache.blocked(now);
    ASSERT_EQ(builder.builds(), 1);

    // The 60 s check finds the same hosts.
    const auto later = clockAt(mondayMorning.adding(61), 61);
    cache.blocked(later);
    cache.waitForRebuild();
    EXPECT_EQ(cache.blocked(later), first);

    // A push that changes the plan but not its hosts: the same hosts split
    // over other blocks, under other names.
    auto renamed = plan;
    renamed.blocks[0].name = "Renamed";
    renamed.blocks[0].hosts = {"a.example"};
    renamed.blocks[1].hosts = {"b.example", "c.example"};
    ASSERT_EQ(cache.update(FilterPlanPush{2, renamed}, later), std::nullopt);
    EXPECT_EQ(cache.blocked(later), first);
    EXPECT_EQ(builder.builds(), 1);
    EXPECT_EQ(logs.count(LogLevel::notice, "The filter keeps 2 blocks, 0 schedules, 3 hosts now."), 1)
        << "the same figures are no news";

    // One host more, or one other host, is a new set.
    auto added = renamed;
    added.blocks[1].hosts.push_back("d.example");
    auto swapped = renamed;
    swapped.blocks[1].hosts.back() = "d.example";
    std::int64_t revision = 3;
    for (const auto& changed : {added, swapped}) {
        const auto previous = cache.blocked(later);
        ASSERT_EQ(cache.update(FilterPlanPush{revision++, changed}, later), std::nullopt);
        EXPECT_NE(cache.blocked(later), previous);
        EXPECT_TRUE(blocks(cache, "d.example", later));
    }
    EXPECT_EQ(builder.builds(), 3);
}

TEST_F(RuleCacheRebuildTest, APushDuringARebuildEndsWithTheNewestPlan) {
    // a.example until 10:30:30, b.example for good: at 10:30:30 a flow
    // sets off a rebuild of the old plan, which the builder holds.
    auto plan = test::planBlocking({"b.example"});
    plan.blocks.push_back(test::block({"a.example"}, mondayMorning.adding(-60), mondayMorning.adding(30)));
    ASSERT_EQ(cache.update(FilterPlanPush{1, plan}, now), std::nullopt);
    builder.shut();
    const auto atEnd = clockAt(mondayMorning.adding(30), 30);
    EXPECT_TRUE(cache.blocked(atEnd)->matchingDomain("a.example"));
    ASSERT_TRUE(builder.holdsABuild());

    auto push = std::async(std::launch::async,
                           [&] { return cache.update(FilterPlanPush{2, test::planBlocking({"c.example"})}, atEnd); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // lets the push reach the cache
    builder.open();
    EXPECT_EQ(push.get(), std::nullopt);

    for (const auto& at : {atEnd, clockAt(mondayMorning.adding(100), 100)}) {
        EXPECT_TRUE(blocks(cache, "c.example", at));
        EXPECT_FALSE(blocks(cache, "b.example", at)) << "the older plan's set came back";
        EXPECT_FALSE(blocks(cache, "a.example", at));
    }
    EXPECT_EQ(cache.revision(), 2);
}

TEST_F(RuleCacheRebuildTest, AClockChangeDuringARebuildLeavesTheSetOutOfDate) {
    Calendar::setZoneSource([this] {
        std::lock_guard guard(zoneMutex);
        return zone;
    });
    BlockPlan plan;
    plan.schedules.push_back(test::dailySchedule({"a.example"}, 600, 660));
    plan.blocks.push_back(test::block({"b.example"}, mondayMorning.adding(-60), mondayMorning.adding(30)));
    ASSERT_EQ(cache.update(FilterPlanPush{1, plan}, now), std::nullopt);
    builder.shut();
    const auto atEnd = clockAt(mondayMorning.adding(30), 30);
    cache.blocked(atEnd);
    ASSERT_TRUE(builder.holdsABuild());
    // The zone moves while the set for UTC is built: 10:30 UTC is after
    // the schedule in Europe/Berlin.
    {
        std::lock_guard guard(zoneMutex);
        zone = "Europe/Berlin";
    }
    cache.clockChanged("the time-zone change");
    builder.open();
    cache.waitForRebuild();
    EXPECT_FALSE(blocks(cache, "a.example", clockAt(mondayMorning.adding(31), 31)));
}

}  // namespace
}  // namespace kestrand
