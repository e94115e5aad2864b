/*
 * Exercises the rules for getting out of a hard lock early: a request is started, confirmed day by
 * day for seven days and then finished, or cancelled on the way. Each test feeds an action, a plan
 * and the current request into ReleaseRules::apply and inspects the returned change, which carries
 * the new plan, the new request, a refusal if there is one, and whether to reevaluate. Time is a
 * fixed instant, so a request's age comes only from the start date a test gives it.
 */
#include <gtest/gtest.h>

#include "daemon/ReleaseRules.h"

namespace kestrand {
namespace {

using Action = HardLockRelease::Action;
// In seconds, and a double so that parts of a day work: 0.1 * day is 8640 seconds, or 2.4 hours.
constexpr double day = 86400;

// Plan queries read the current calendar: pin it to UTC for the test.
class ReleaseRulesTest : public ::testing::Test {
protected:
    void SetUp() override {
        Calendar::setZoneSource([] { return std::string("UTC"); });
    }
    // The zone source is shared by the whole process, so the pinned one is taken out again before
    // other tests run.
    void TearDown() override { Calendar::setZoneSource({}); }

    // Without daysLeft the end stays unset, which makes the block endless. The start lies an hour
    // before now, so a block with time left is already running.
    static PlannedBlock block(bool hard, std::optional<double> daysLeft, const std::string& name = "b") {
        PlannedBlock b;
        b.id = Uuid::random();
        b.name = name;
        b.hard = hard;
        b.start = now.adding(-3600);
        if (daysLeft) b.end = now.adding(*daysLeft * day);
        b.hosts = {"example.com"};
        return b;
    }
    static PlannedSchedule schedule(bool hard, bool isOn) {
        PlannedSchedule s;
        s.id = Uuid::random();
        s.name = hard ? "hard" : "soft";
        s.hard = hard;
        s.isOn = isOn;
        // All seven days, from 9 * 60 = 540 to 17 * 60 = 1020. The fixed noon is minute 720 and
        // falls inside.
        s.times = WeeklyTimes{{1, 2, 3, 4, 5, 6, 7}, {{9 * 60, 17 * 60}}};
        return s;
    }
    static ReleaseRules::Change apply(Action action, const BlockPlan& plan,
                                      const std::optional<HardLockRelease>& release, Date at = now) {
        return ReleaseRules::apply(action, plan, release, at, Calendar::utc());
    }

    // A Wednesday noon.
    static inline const Date now = Date::fromUnix(1781697600);
};

TEST_F(ReleaseRulesTest, StartNeedsAHardLockThatLastsPastSevenDays) {
    const BlockPlan longLock{{block(true, 8)}, {}};
    // The hard block ends after 6 days, and the 30 days of the other one must not count because it
    // is soft.
    const BlockPlan shortLock{{block(true, 6), block(false, 30)}, {}};
    const BlockPlan endless{{block(true, std::nullopt)}, {}};

    auto started = apply(Action::start, longLock, std::nullopt);
    EXPECT_TRUE(started.succeeded());
    // Starting already counts as the confirmation of day 1, hence the 1.
    EXPECT_EQ(started.release, (HardLockRelease{now, 1}));
    EXPECT_TRUE(started.reevaluate);
    EXPECT_EQ(started.plan, longLock);

    EXPECT_TRUE(apply(Action::start, endless, std::nullopt).succeeded());

    auto refused = apply(Action::start, shortLock, std::nullopt);
    EXPECT_EQ(refused.refusal, ReleaseRules::noLongHardLock);
    EXPECT_EQ(refused.release, std::nullopt);
    EXPECT_FALSE(refused.reevaluate);

    // A second start must leave the open request as it was; replacing it would reset its start
    // date and lose the progress made.
    const HardLockRelease open{now.adding(-day), 1};
    auto again = apply(Action::start, longLock, open);
    EXPECT_EQ(again.refusal, ReleaseRules::requestOpen);
    EXPECT_EQ(again.release, open);
}

TEST_F(ReleaseRulesTest, ConfirmCountsOneDayAtATime) {
    const BlockPlan longLock{{block(true, 20)}, {}};
    struct Case {
        const char* name;
        std::optional<HardLockRelease> release;
        std::optional<std::string> refusal;
        std::optional<HardLockRelease> after;
    };
    // The running day follows from the age of the request: one that began a day ago is on day 2,
    // so a count of 1 rises to 2. After two days it is on day 3, and a count of 1 means day 2 was
    // missed, so it restarts at now with 1. After six days it is on day 7, and a count of 7 leaves
    // nothing to confirm.
    const std::vector<Case> cases = {
        {"no request", std::nullopt, ReleaseRules::noRequest, std::nullopt},
        {"day 2 needs it", HardLockRelease{now.adding(-day), 1}, std::nullopt, HardLockRelease{now.adding(-day), 2}},
        {"day 1 is confirmed", HardLockRelease{now.adding(-60), 1}, ReleaseRules::noConfirmationToday,
         HardLockRelease{now.adding(-60), 1}},
        {"a missed day starts over", HardLockRelease{now.adding(-2 * day), 1}, std::nullopt, HardLockRelease{now, 1}},
        {"all days confirmed", HardLockRelease{now.adding(-6 * day), 7}, ReleaseRules::noConfirmationToday,
         HardLockRelease{now.adding(-6 * day), 7}},
    };
    for (const auto& c : cases) {
        const auto change = apply(Action::confirm, longLock, c.release);
        EXPECT_EQ(change.refusal, c.refusal) << c.name;
        EXPECT_EQ(change.release, c.after) << c.name;
        // In these rows a refusal changes nothing, so there is nothing to reevaluate. The next
        // test shows a refusal that does change the request.
        EXPECT_EQ(change.reevaluate, !c.refusal.has_value()) << c.name;
    }
}

// Day 2 was missed, so the request would have to start over, but the lock has only 2 days left and
// a new request needs more than seven. The result is a refusal together with a cleared request, so
// a caller has to take over the release even when the action failed.
TEST_F(ReleaseRulesTest, AMissedDayWithoutALastingLockEndsTheRequestButFails) {
    const BlockPlan shortLock{{block(true, 2)}, {}};
    const auto change = apply(Action::confirm, shortLock, HardLockRelease{now.adding(-3 * day), 1});
    EXPECT_EQ(change.refusal, ReleaseRules::noLongHardLock);
    EXPECT_EQ(change.release, std::nullopt);
    EXPECT_TRUE(change.reevaluate);
}

// Cancelling with no open request is a success too, and the plan stays untouched either way.
TEST_F(ReleaseRulesTest, CancelAlwaysSucceeds) {
    const BlockPlan plan{{block(true, 20)}, {}};
    for (const auto& release : {std::optional<HardLockRelease>{}, std::optional(HardLockRelease{now, 1})}) {
        const auto change = apply(Action::cancel, plan, release);
        EXPECT_TRUE(change.succeeded());
        EXPECT_EQ(change.release, std::nullopt);
        EXPECT_EQ(change.plan, plan);
    }
}

TEST_F(ReleaseRulesTest, FinishEndsEveryHardLockOnlyAfterTheSevenDays) {
    PlannedBlock holding = block(true, 0.1, "holding");
    const PlannedSchedule hardSchedule = schedule(true, true);
    // Ties the block to the hard schedule, so finishing has to deal with both: the block goes and
    // the schedule is switched off.
    holding.heldScheduleID = hardSchedule.id;
    const PlannedBlock soft = block(false, 20, "soft");
    const PlannedBlock ended = block(true, -1, "ended");
    const BlockPlan plan{{block(true, 20), holding, soft, ended}, {hardSchedule, schedule(false, true)}};
    const HardLockRelease done{now.adding(-8 * day), 7};

    EXPECT_EQ(apply(Action::finish, plan, std::nullopt).refusal, ReleaseRules::notOver);
    EXPECT_EQ(apply(Action::finish, plan, HardLockRelease{now.adding(-3 * day), 4}).refusal, ReleaseRules::notOver);
    // Eight days have passed, but only 6 are confirmed: time alone does not finish a request.
    EXPECT_EQ(apply(Action::finish, plan, HardLockRelease{now.adding(-8 * day), 6}).refusal, ReleaseRules::notOver);

    const auto finished = apply(Action::finish, plan, done);
    ASSERT_TRUE(finished.succeeded());
    EXPECT_EQ(finished.release, std::nullopt);
    ASSERT_EQ(finished.plan.blocks.size(), 1u);
    EXPECT_EQ(finished.plan.blocks[0], soft);
    // Schedules are kept and stay in order. The hard one at index 0 is only switched off, while
    // the soft one at index 1 stays on.
    ASSERT_EQ(finished.plan.schedules.size(), 2u);
    EXPECT_FALSE(finished.plan.schedules[0].isOn);
    EXPECT_TRUE(finished.plan.schedules[1].isOn);
}

TEST_F(ReleaseRulesTest, ReleaseBuildsHaveNoDebugActions) {
    const BlockPlan plan{{block(true, 20)}, {}};
    const HardLockRelease open{now, 1};
    // Expects a build without debug actions. Each one has to be refused with the open request and
    // the plan unchanged, or it would be a shortcut around the seven days.
    for (auto action : {Action::debugNextDay, Action::debugSkipToEnd, Action::debugClearAll}) {
        const auto change = apply(action, plan, open);
        EXPECT_EQ(change.refusal, ReleaseRules::noDebugActions);
        EXPECT_EQ(change.release, open);
        EXPECT_EQ(change.plan, plan);
    }
}

}  // namespace
}  // namespace kestrand
