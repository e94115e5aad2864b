/*
 * Checks which apps a plan blocks at a given moment, and whether a plan holds apps to block at
 * all. The fixture pins the local zone to UTC and builds small blocks and schedules around one
 * day, so that a test mostly varies the hour. Blocks carry an optional end and schedules a daily
 * range, and the expected app sets are compared on both sides of those limits.
 */
#include <gtest/gtest.h>

#include "daemon/PlanApps.h"
#include "platform/Calendar.h"

using namespace kestrand;

namespace {

class PlanApps : public testing::Test {
protected:
    void SetUp() override {
        // Schedule ranges are wall-clock minutes, so the zone must be UTC for them to line up with
        // the dates from at().
        Calendar::setZoneSource([] { return std::string("UTC"); });
    }
    void TearDown() override { Calendar::setZoneSource({}); }

    static Date at(int hour) { return *Calendar::utc().date(2026, 3, 4, hour, 0); }

    static PlannedBlock block(std::vector<std::string> apps, std::optional<Date> end) {
        PlannedBlock b;
        b.id = Uuid::random();
        b.end = end;
        b.apps = std::move(apps);
        return b;
    }
    // Every day from 10:00 to 12:00.
    static PlannedSchedule schedule(std::vector<std::string> apps, bool isOn) {
        PlannedSchedule s;
        s.id = Uuid::random();
        s.isOn = isOn;
        s.times.days = {1, 2, 3, 4, 5, 6, 7};
        s.times.ranges = {{10 * 60, 12 * 60}};
        s.apps = std::move(apps);
        return s;
    }
};

TEST_F(PlanApps, BlockedAppsJoinRunningBlocksAndActiveSchedules) {
    BlockPlan plan;
    plan.blocks = {block({"a.desktop", "b.desktop"}, std::nullopt), block({"ended.desktop"}, at(9)),
                   block({"b.desktop", "c.desktop"}, at(13))};
    plan.schedules = {schedule({"s.desktop"}, true), schedule({"off.desktop"}, false)};

    // b.desktop sits in two running blocks and comes out once; the block that ended at 9:00 adds
    // nothing.
    EXPECT_EQ(blockedApps(plan, at(11)),
              (std::set<std::string>{"a.desktop", "b.desktop", "c.desktop", "s.desktop"}));
    // Outside the schedule's window and after the second block's end.
    EXPECT_EQ(blockedApps(plan, at(14)), (std::set<std::string>{"a.desktop", "b.desktop"}));
}

TEST_F(PlanApps, ABlockEndingNowNoLongerBlocks) {
    BlockPlan plan;
    plan.blocks = {block({"a.desktop"}, at(11))};
    EXPECT_TRUE(blockedApps(plan, at(11)).empty());
    // The end itself is already outside the block, while one second earlier is still inside.
    EXPECT_EQ(blockedApps(plan, at(11).adding(-1)), (std::set<std::string>{"a.desktop"}));
}

TEST_F(PlanApps, HasAppsLooksAtBlocksAndSwitchedOnSchedules) {
    struct Case {
        const char* name;
        BlockPlan plan;
        bool hasApps;
    };
    // hasApps takes no moment, so a block that ended long ago still counts, while a switched-off
    // schedule does not.
    const Case cases[] = {
        {"empty plan", {}, false},
        {"block without apps", {{block({}, std::nullopt)}, {}}, false},
        {"ended block with apps", {{block({"a.desktop"}, at(1))}, {}}, true},
        {"switched-on schedule with apps", {{}, {schedule({"a.desktop"}, true)}}, true},
        {"switched-off schedule with apps", {{}, {schedule({"a.desktop"}, false)}}, false},
        {"switched-on schedule without apps", {{}, {schedule({}, true)}}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(hasApps(c.plan), c.hasApps) << c.name;
}

}  // namespace
