#include "filter/RuleCache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "plan/PlanJson.h"
#include "platform/Calendar.h"
#include "tests/filter/LogCapture.h"
#include "tests/filter/PlanSupport.h"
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

bool blocks(RuleCache& cache, const std::string& host, ClockReading now) {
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

}  // namespace
}  // namespace kestrand
