/*
 * Checks how the app's state answers questions that depend on the time: what is locked and until
 * when, which blocks have ended, how long the ticker sleeps and how much is blocked. Some tests
 * call query functions and pass the moment as an argument, which lets them step to either side of
 * a limit. The others hand a plan to the state object of a rig with `apply` and then read its
 * lists, counts and signals. Tests with calendar dates fix the time zone before they ask for the
 * current calendar.
 */
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "CoreTestSupport.h"
#include "app/core/StateQueries.h"

namespace kestrand {
namespace {

using namespace std::chrono_literals;

// The zone of the calendar questions, for one test.
class ZoneScope {
public:
    // The source outlives this constructor, so it holds its own copy of the name. The setting is
    // shared by the whole process, and the destructor clears it rather than bringing back an
    // earlier one, so scopes must not be nested.
    explicit ZoneScope(std::string zone) { Calendar::setZoneSource([zone] { return zone; }); }
    ~ZoneScope() { Calendar::setZoneSource({}); }
};

// Each block gets a fresh id, by which the tests tell which one was found.
Block block(BlockDuration duration, Date start, std::vector<Uuid> lists = {}) {
    Block b;
    b.id = Uuid::random();
    b.name = "B";
    b.start = start;
    b.duration = duration;
    b.listIDs = std::move(lists);
    return b;
}

TEST(RunningBlockTest, IgnoresUntilBlocksAndEndedTimedBlocks) {
    const Date now = test::referenceNow();
    const Uuid list = Uuid::random();
    const auto until = block(BlockDuration::until(now.adding(3600)), now.adding(-60), {list});
    // One hour from a start 60 seconds ago ends 3540 seconds from now. The end itself no longer
    // counts as running: at 3540 the list is free, at 3539 it is still held.
    const auto timed = block(BlockDuration::timed(1, DurationUnit::hours), now.adding(-60), {list});
    const auto forever = block(BlockDuration::forever(), now.adding(-60), {list});

    EXPECT_FALSE(runningBlock({until}, list, now).has_value()) << "an until block never locks a list";
    EXPECT_EQ(runningBlock({until, timed}, list, now)->id, timed.id);
    EXPECT_FALSE(runningBlock({timed}, list, now.adding(3540)).has_value()) << "the timed block has ended";
    EXPECT_TRUE(runningBlock({timed}, list, now.adding(3539)).has_value());
    // Some thirty years on, a block without an end still holds the list.
    EXPECT_EQ(runningBlock({forever}, list, now.adding(1e9))->id, forever.id);
    EXPECT_FALSE(runningBlock({forever}, Uuid::random(), now).has_value());
}

TEST(RemoveEndedBlocksTest, RemovesAtTheEndAndNotifiesOnlyOnChange) {
    test::CoreRig rig;
    const Date start = rig.now.adding(-60);
    auto timed = test::plannedBlock("Timed", start, start.adding(600));
    // The duration is set to agree with the end: 10 minutes are the 600 seconds given above.
    timed.durationAmount = 10;
    timed.durationUnit = "minutes";
    const auto until = test::plannedBlock("Until", start, start.adding(1200));
    const auto forever = test::plannedBlock("Forever", start, std::nullopt);
    rig.state->apply(BlockPlan{{timed, until, forever}, {}});
    ASSERT_EQ(rig.state->blockList().size(), 3u);

    QSignalSpy spy(rig.state.get(), &AppState::blocksChanged);
    // One second before the end nothing goes and no signal is sent; at 600 the block is removed,
    // so the end belongs to the time after the block.
    rig.state->removeEndedBlocks(start.adding(599));
    EXPECT_EQ(spy.count(), 0);
    rig.state->removeEndedBlocks(start.adding(600));
    EXPECT_EQ(spy.count(), 1);
    ASSERT_EQ(rig.state->blockList().size(), 2u);
    EXPECT_EQ(rig.state->blockList()[0].name, "Until");
    rig.state->removeEndedBlocks(start.adding(1200));
    EXPECT_EQ(spy.count(), 2);
    ASSERT_EQ(rig.state->blockList().size(), 1u);
    EXPECT_EQ(rig.state->blockList()[0].name, "Forever");
    // What is left has no end, so even a far later moment removes nothing and the signal count
    // stays at 2.
    rig.state->removeEndedBlocks(start.adding(1e9));
    EXPECT_EQ(spy.count(), 2);
    EXPECT_EQ(rig.state->plan()->blocks.size(), 3u) << "the plan is untouched";
}

TEST(LockedUntilTest, OnlyASwitchedOnHardScheduleInsideAWindowIsLocked) {
    // Must come before the calendar is made, so that the dates below are read in this zone and not
    // in that of the machine.
    ZoneScope zone("Europe/Berlin");
    const auto calendar = Calendar::current();
    // Wednesday 2024-03-13, 23:30 local time.
    const Date at = *calendar.date(2024, 3, 13, 23, 30);
    // Minute 1320 is 22:00 and minute 120 is 2:00. The end is smaller than the start, so the
    // window that opens on Wednesday, day 3, runs past midnight, and the lock ends on Thursday at
    // 2:00.
    auto planned = test::plannedSchedule("Nights", {3}, {{1320, 120}}, true, true);
    const auto hard = Schedule::fromPlannedSchedule(planned);
    EXPECT_EQ(lockedUntil(hard, at, calendar), calendar.date(2024, 3, 14, 2, 0));

    // Each copy differs from the locked schedule in one property, so a failure points to the
    // condition that was not checked.
    auto soft = hard;
    soft.lock = LockMode::soft;
    EXPECT_FALSE(lockedUntil(soft, at, calendar).has_value());
    auto off = hard;
    off.isOn = false;
    EXPECT_FALSE(lockedUntil(off, at, calendar).has_value());
    EXPECT_FALSE(lockedUntil(hard, *calendar.date(2024, 3, 13, 21, 0), calendar).has_value());
}

TEST(HasLongHardLockTest, CountsSevenCalendarDaysAcrossADaylightSavingWeek) {
    ZoneScope zone("Europe/Berlin");
    const auto calendar = Calendar::current();
    // Clocks go forward on Sunday 2024-03-31: the week from Wednesday 27th
    // 12:00 ends on Wednesday 3rd 12:00, 167 hours later.
    const Date at = *calendar.date(2024, 3, 27, 12, 0);
    // A plan with a single hard block that is already running; without an end it stands for a lock
    // that does not run out.
    auto hardUntil = [&](std::optional<Date> end) {
        auto b = test::plannedBlock("Hard", at.adding(-60), end);
        b.hard = true;
        return std::optional<BlockPlan>(BlockPlan{{b}, {}});
    };
    // An end exactly one calendar week away is not long yet; a minute more is.
    EXPECT_FALSE(hasLongHardLock(hardUntil(at.adding(167 * 3600.0)), at, calendar));
    EXPECT_TRUE(hasLongHardLock(hardUntil(at.adding(167 * 3600.0 + 60)), at, calendar))
        << "past the calendar week though short of 168 hours";
    EXPECT_FALSE(hasLongHardLock(hardUntil(at.adding(6 * 86400.0)), at, calendar));
    EXPECT_TRUE(hasLongHardLock(hardUntil(at.adding(8 * 86400.0)), at, calendar));
    EXPECT_TRUE(hasLongHardLock(hardUntil(std::nullopt), at, calendar));
    EXPECT_FALSE(hasLongHardLock(std::nullopt, at, calendar));
    // Taken from the endless case, which counts as long, so the missing hard flag is what turns
    // the answer.
    auto soft = hardUntil(std::nullopt);
    soft->blocks[0].hard = false;
    EXPECT_FALSE(hasLongHardLock(soft, at, calendar));
}

struct WaitCase {
    const char* name;
    std::optional<double> nextChangeIn;  // none: no plan
    std::chrono::milliseconds wait;
};

class TickerWaitTest : public testing::TestWithParam<WaitCase> {};

TEST_P(TickerWaitTest, SleepsUntilTheNextChangeWithinOneToSixtySeconds) {
    const auto& c = GetParam();
    const Date now = test::referenceNow();
    std::optional<BlockPlan> plan;
    // The block began 10 seconds ago, so its end is the one change still to come.
    if (c.nextChangeIn) plan = BlockPlan{{test::plannedBlock("B", now.adding(-10), now.adding(*c.nextChangeIn))}, {}};
    EXPECT_EQ(tickerWait(plan, now), c.wait);
}

// The wait is the time to the next change, held between 1 and 60 seconds: 0.2 becomes 1, 30 stays
// 30, 7200 becomes 60. Without a plan it is the full 60.
INSTANTIATE_TEST_SUITE_P(Cases, TickerWaitTest,
                         testing::Values(WaitCase{"ThirtySeconds", 30.0, 30s}, WaitCase{"AFifthOfASecond", 0.2, 1s},
                                         WaitCase{"TwoHours", 7200.0, 60s}, WaitCase{"NoPlan", std::nullopt, 60s}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TickerTest, HandsThePlanToTheBlockPageAtEachWakeAndStops) {
    test::CoreRig rig;
    test::RecordingBlockPage page;
    rig.state->setBlockPage(&page);
    rig.state->runTicker();
    rig.clock.advance(60s);
    EXPECT_TRUE(page.plans.empty()) << "no plan, no call";
    rig.state->apply(BlockPlan{{test::plannedBlock("B", rig.now, rig.now.adding(30))}, {}});
    rig.clock.advance(60s);  // the sleep begun without a plan runs out first
    EXPECT_EQ(page.plans.size(), 1u);
    // The rig's date stands still while the clock advances, so the whole 30 seconds of the block
    // are still ahead and become the next sleep.
    EXPECT_EQ(rig.clock.requestedDelays().back(), 30s);
    rig.clock.advance(30s);
    EXPECT_EQ(page.plans.size(), 2u);
    rig.state->stopTicker();
    rig.clock.advance(120s);
    EXPECT_EQ(page.plans.size(), 2u);
    // Stopping also takes back the sleep under way; no timer is left that could wake the ticker
    // later.
    EXPECT_EQ(rig.clock.pendingCount(), 0u);
}

TEST(BlockedCountTest, CountsDistinctEntriesOfRunningBlocksOnly) {
    test::CoreRig rig;
    auto a = test::plannedBlock("A", rig.now.adding(-60), std::nullopt, {}, {"x.example", "shared.example"});
    auto b = test::plannedBlock("B", rig.now.adding(-60), rig.now.adding(60), {}, {"shared.example"});
    // Ends exactly now and so counts as over, which keeps gone.example out of the count.
    auto ended = test::plannedBlock("Ended", rig.now.adding(-60), rig.now, {}, {"gone.example"});
    a.apps = {"org.example.A"};
    b.apps = {"org.example.A", "org.example.B"};
    rig.state->apply(BlockPlan{{a, b, ended}, {test::plannedSchedule("S", {1, 2, 3, 4, 5, 6, 7}, {{0, 0}})}});
    // The sites are x.example and shared.example, the latter counted once though two blocks hold
    // it. The apps work the same way: A is in both blocks, B in one, which makes 2.
    EXPECT_EQ(rig.state->blockedSiteCount(), 2);
    EXPECT_EQ(rig.state->blockedAppCount(), 2);
    rig.state->apply(std::optional<BlockPlan>());
    EXPECT_EQ(rig.state->blockedSiteCount(), 0);
}

}  // namespace
}  // namespace kestrand
