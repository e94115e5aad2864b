/*
 * Checks how AppState turns the service's plan into the block and schedule lists that the app
 * shows, and whom it tells about a change. Most tests apply a plan directly and compare plan(),
 * which keeps what the service sent, with blockList() and scheduleList(), which are filtered.
 * Followers such as the block page and the schedule notifier hear of plans only after
 * startSyncingWithDaemon(), so tests about them call it first. The last tests go the longer way,
 * with a poll by the service client feeding the state.
 */
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "CoreTestSupport.h"
#include "messages/Protocol.h"
#include "platform/Log.h"

namespace kestrand {
namespace {

using namespace std::chrono_literals;
using test::CoreRig;
using test::pumpEvents;

// Two recorders stand in as followers: the block page keeps the plans it receives and the notifier
// counts its updates, so a test can tell a repeated notice from a single one.
class AppStateMirrorTest : public testing::Test {
protected:
    AppStateMirrorTest() : rig({test::siteList("News", {"news.example"})}) {
        rig.state->setBlockPage(&blockPage);
        rig.state->setScheduleNotifier(&notifier);
    }

    CoreRig rig;
    test::RecordingBlockPage blockPage;
    test::RecordingScheduleNotifier notifier;
};

TEST_F(AppStateMirrorTest, AnEqualPlanNotifiesNothingAndReachesNoFollower) {
    rig.state->startSyncingWithDaemon();
    const BlockPlan plan{{test::plannedBlock("Focus", rig.now.adding(-5), rig.now.adding(600))},
                         {test::plannedSchedule("Nights", {1}, {{1320, 420}})}};
    rig.state->apply(plan);
    ASSERT_EQ(blockPage.plans.size(), 1u);
    // The spies are made after the first apply, so they count only what the second one causes.
    QSignalSpy planSpy(rig.state.get(), &AppState::planChanged);
    QSignalSpy blocksSpy(rig.state.get(), &AppState::blocksChanged);
    QSignalSpy schedulesSpy(rig.state.get(), &AppState::schedulesChanged);
    // A separate copy with equal contents: plans are compared by value, and an equal one stops
    // before any signal or follower.
    rig.state->apply(BlockPlan(plan));
    EXPECT_EQ(planSpy.count() + blocksSpy.count() + schedulesSpy.count(), 0);
    EXPECT_EQ(blockPage.plans.size(), 1u);
    EXPECT_EQ(notifier.updates, 1);
}

// One row for the parameterised test below: what the service sends about a block's length, and the
// kind of duration the app should read from it.
struct DurationCase {
    const char* name;
    double endAfter;  // seconds after the start; negative: no end
    std::optional<std::int64_t> amount;
    std::optional<std::string> unit;
    BlockDuration::Kind kind;
};

class BlockDurationMirrorTest : public testing::TestWithParam<DurationCase> {};

// A block is read as timed only when its amount and unit agree with its end. 90 minutes is 5400 s:
// an end after 5400.9 s is 0.9 s off and still timed, one after 5401.0 s is a full second off and
// becomes until. A missing amount or an unknown unit gives until as well. Without an end the block
// is forever, even if an amount and a unit are present.
TEST_P(BlockDurationMirrorTest, ReadsTheDurationFromAmountUnitAndEnd) {
    const auto& c = GetParam();
    CoreRig rig;
    const Date start = rig.now.adding(-60);
    auto block = test::plannedBlock("B", start, c.endAfter < 0 ? std::nullopt : std::optional<Date>(start.adding(c.endAfter)));
    block.durationAmount = c.amount;
    block.durationUnit = c.unit;
    rig.state->apply(BlockPlan{{block}, {}});
    ASSERT_EQ(rig.state->blockList().size(), 1u);
    EXPECT_EQ(rig.state->blockList()[0].duration.kind(), c.kind);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BlockDurationMirrorTest,
    testing::Values(DurationCase{"NinetyMinutes", 5400.0, 90, "minutes", BlockDuration::Kind::timed},
                    DurationCase{"NineTenthsOfASecondLate", 5400.9, 90, "minutes", BlockDuration::Kind::timed},
                    DurationCase{"ASecondLate", 5401.0, 90, "minutes", BlockDuration::Kind::until},
                    DurationCase{"UnknownUnit", 5400.0, 90, "weeks", BlockDuration::Kind::until},
                    DurationCase{"NoAmount", 5400.0, std::nullopt, "minutes", BlockDuration::Kind::until},
                    DurationCase{"NoEndWithAmount", -1.0, 2, "hours", BlockDuration::Kind::forever}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AppStateMirrorTest, AnEndedBlockStaysInThePlanButNotInBlocks) {
    // Ends exactly at rig.now, the edge case: an end equal to the present counts as over, while
    // one a second later still runs.
    const auto ended = test::plannedBlock("Ended", rig.now.adding(-600), rig.now);
    const auto running = test::plannedBlock("Running", rig.now.adding(-600), rig.now.adding(1));
    rig.state->apply(BlockPlan{{ended, running}, {}});
    ASSERT_EQ(rig.state->plan()->blocks.size(), 2u);
    ASSERT_EQ(rig.state->blockList().size(), 1u);
    EXPECT_EQ(rig.state->blockList()[0].id, running.id);
}

TEST_F(AppStateMirrorTest, ScheduleDaysOutsideTheWeekAreDropped) {
    // Valid days are 1 for Monday to 7 for Sunday, so 0 and 8 sit just outside at either end. They
    // are dropped and the schedule itself stays.
    rig.state->apply(BlockPlan{{}, {test::plannedSchedule("S", {0, 1, 8}, {{540, 1020}})}});
    ASSERT_EQ(rig.state->scheduleList().size(), 1u);
    EXPECT_EQ(rig.state->scheduleList()[0].days, std::set<Weekday>{Weekday::monday});
}

TEST_F(AppStateMirrorTest, ARangeOutsideTheDayIsLeftOutAndLogged) {
    std::vector<LogRecord> records;
    // The sink refers to the local records, so the previous sink has to be put back before this
    // test ends.
    const auto previous = Log::setSink([&](const LogRecord& record) { records.push_back(record); });
    // A day has minutes 0 to 1440. The first range lies wholly past its end and the last starts
    // before it, so only 540 to 600, 09:00 to 10:00, is left. The bad ranges stand on both sides
    // of the good one, which shows that one bad range does not end the reading.
    const auto schedule = test::plannedSchedule("Odd", {1, 2}, {{1500, 1560}, {540, 600}, {-30, 60}});
    rig.state->apply(BlockPlan{{}, {schedule}});
    Log::setSink(previous);
    ASSERT_EQ(rig.state->scheduleList().size(), 1u);
    const auto& times = rig.state->scheduleList()[0].times;
    ASSERT_EQ(times.size(), 1u) << "only the range the service enforces is shown";
    EXPECT_EQ(times[0].start.minutes(), 540);
    EXPECT_EQ(times[0].end.minutes(), 600);
    // One message for each range left out, found by part of its wording; a change to that log text
    // has to be made here too.
    const auto leftOut = std::count_if(records.begin(), records.end(), [](const LogRecord& r) {
        return r.message.find("does not enforce") != std::string::npos;
    });
    EXPECT_EQ(leftOut, 2);
    // The plan itself is kept as the service sent it.
    EXPECT_EQ(rig.state->plan()->schedules[0].times.ranges.size(), 3u);
}

// The second plan adds a block and repeats the schedule. The schedule list has to be left alone
// then, not built anew, so that anything holding on to a range's id still finds it.
TEST_F(AppStateMirrorTest, PlansThatDifferOnlyInBlocksKeepTheScheduleRangeIds) {
    const auto schedule = test::plannedSchedule("S", {1}, {{540, 1020}});
    rig.state->apply(BlockPlan{{}, {schedule}});
    // A copy, so that the comparison at the end is with the earlier contents.
    const auto before = rig.state->scheduleList();
    QSignalSpy schedulesSpy(rig.state.get(), &AppState::schedulesChanged);
    rig.state->apply(BlockPlan{{test::plannedBlock("B", rig.now, std::nullopt)}, {schedule}});
    EXPECT_EQ(schedulesSpy.count(), 0);
    EXPECT_EQ(rig.state->scheduleList(), before);
}

TEST_F(AppStateMirrorTest, NoSnapshotEmptiesTheMirrorTheReleaseAndTheSentLists) {
    // Syncing and a reply that accepts commands are set up first, so that the lists go out to the
    // service and lastSentLists() has a value to lose.
    rig.state->startSyncingWithDaemon();
    rig.answerCommandsWith(DaemonCommandReply{BlockPlan{}, std::nullopt, std::nullopt});
    DaemonStatusSnapshot snapshot;
    snapshot.plan = BlockPlan{{test::plannedBlock("B", rig.now, std::nullopt)}, {}};
    snapshot.release = HardLockRelease{rig.now, 1};
    rig.state->apply(std::optional<DaemonStatusSnapshot>(snapshot));
    // The lists are sent and answered through the event loop, so lastSentLists() is read only
    // after it has run.
    pumpEvents();
    ASSERT_TRUE(rig.state->lastSentLists().has_value());
    // An empty optional means that there is no snapshot. This is not the same as a snapshot with
    // an empty plan: plan() itself becomes empty.
    rig.state->apply(std::optional<DaemonStatusSnapshot>());
    EXPECT_FALSE(rig.state->plan().has_value());
    EXPECT_TRUE(rig.state->blockList().empty());
    EXPECT_TRUE(rig.state->scheduleList().empty());
    EXPECT_FALSE(rig.state->release().has_value());
    EXPECT_FALSE(rig.state->lastSentLists().has_value());
}

// Syncing gates the followers and the filter's keepOn, not the mirror: the block shows in
// blockList() although nobody else was told. The second start must do nothing, so the signal comes
// once.
TEST_F(AppStateMirrorTest, BeforeSyncingAPlanReachesNoFollowerAndSyncingStartsOnce) {
    rig.state->apply(BlockPlan{{test::plannedBlock("B", rig.now, std::nullopt)}, {}});
    EXPECT_TRUE(blockPage.plans.empty());
    EXPECT_EQ(notifier.updates, 0);
    EXPECT_FALSE(rig.filter->keepOn());
    ASSERT_EQ(rig.state->blockList().size(), 1u);

    QSignalSpy syncsSpy(rig.state.get(), &AppState::syncsWithDaemonChanged);
    rig.state->startSyncingWithDaemon();
    rig.state->startSyncingWithDaemon();
    EXPECT_EQ(syncsSpy.count(), 1);
}

// Each apply replaces the whole plan, so each step stands alone. A schedule that is switched off
// does not keep the filter on, one that is switched on does, and so does a block. The empty plan
// at the end lets it go again.
TEST_F(AppStateMirrorTest, KeepOnFollowsBlocksAndSwitchedOnSchedules) {
    rig.state->startSyncingWithDaemon();
    rig.state->apply(BlockPlan{{}, {test::plannedSchedule("Off", {1}, {{0, 60}}, false, false)}});
    EXPECT_FALSE(rig.filter->keepOn());
    rig.state->apply(BlockPlan{{}, {test::plannedSchedule("On", {1}, {{0, 60}}, false, true)}});
    EXPECT_TRUE(rig.filter->keepOn());
    // A block that has ended still counts: the service has not dropped it yet.
    rig.state->apply(BlockPlan{{test::plannedBlock("Ended", rig.now.adding(-60), rig.now.adding(-1))}, {}});
    // blockList() would leave this ended block out, so keepOn has to be worked out from the plan
    // and not from the mirrored list.
    EXPECT_TRUE(rig.filter->keepOn());
    rig.state->apply(BlockPlan{});
    EXPECT_FALSE(rig.filter->keepOn());
}

TEST_F(AppStateMirrorTest, TheServiceClientsPollReachesTheState) {
    rig.state->startSyncingWithDaemon();
    DaemonStatusSnapshot snapshot;
    snapshot.plan = BlockPlan{{test::plannedBlock("Polled", rig.now, std::nullopt)}, {}};
    snapshot.filterHealth = FilterHealth::enforcing;
    // Ping gets the version text and the status read gets the snapshot. Other selectors get no
    // answer, so a command sent because of syncing stays open without disturbing the poll.
    rig.transport->setResponder([text = test::snapshotText(snapshot)](const std::string& selector, const ipc::Json&) {
        if (selector == selectors::pingWithReply) return std::optional<ipc::CallResult>(test::FakeDaemonTransport::text("0.1"));
        if (selector == selectors::readStatusWithReply) return std::optional<ipc::CallResult>(test::FakeDaemonTransport::text(text));
        return std::optional<ipc::CallResult>();
    });
    rig.daemon->refresh();
    pumpEvents();
    ASSERT_EQ(rig.state->blockList().size(), 1u);
    EXPECT_EQ(rig.state->blockList()[0].name, "Polled");
    // The version in the status is the text that the ping returned.
    EXPECT_EQ(rig.daemon->status(), DaemonStatus::connected("0.1"));
}

}  // namespace
}  // namespace kestrand

namespace kestrand {
namespace {

// The level draws on two sources, the filter's unit and the service's snapshot. It starts as
// checking and becomes working once both report well, here without startSyncingWithDaemon().
TEST(ProtectionPropertyTest, FollowsTheServiceAndTheFilterAndNamesItsLevel) {
    test::CoreRig rig;
    QSignalSpy spy(rig.state.get(), &AppState::protectionLevelChanged);
    EXPECT_EQ(rig.state->protectionLevelName(), "checking");
    // The filter's state is set and refreshed before the service answers. The single signal
    // counted at the end shows that this step alone announces no change of level.
    rig.unit->state = {true, true};
    rig.filter->refresh();
    DaemonStatusSnapshot snapshot;
    snapshot.plan = BlockPlan{};
    snapshot.filterHealth = FilterHealth::enforcing;
    rig.transport->setResponder([text = test::snapshotText(snapshot)](const std::string& selector, const ipc::Json&) {
        if (selector == selectors::pingWithReply) return std::optional<ipc::CallResult>(test::FakeDaemonTransport::text("0.1"));
        return std::optional<ipc::CallResult>(test::FakeDaemonTransport::text(text));
    });
    rig.daemon->refresh();
    test::pumpEvents();
    EXPECT_EQ(rig.state->protectionLevel(), ProtectionLevel::working);
    EXPECT_EQ(rig.state->protectionLevelName(), "working");
    EXPECT_EQ(spy.count(), 1) << "checking to working, once";
}

}  // namespace
}  // namespace kestrand
