/*
 * Checks what AppState sends to the service for each kind of command and what it keeps or drops
 * when the reply comes, refuses or stays away. A test sets the reply on the rig's fake transport,
 * issues a command, and runs the event loop with pumpEvents, since replies arrive there and not
 * inside the call. It then reads either the state or the last argument sent under a selector.
 * Time-outs pass only when a test advances the rig's clock, so no test waits in real time.
 */
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "CoreTestSupport.h"
#include "messages/MessageJson.h"
#include "messages/Protocol.h"
#include "plan/PlanJson.h"

namespace kestrand {
namespace {

using namespace std::chrono_literals;
using test::CoreRig;
using test::pumpEvents;

// The two lists overlap in shared.example on purpose of the union test: a start with both lists
// must send that host once. Tests find the lists by position, News at 0 and Games at 1.
class AppStateCommandsTest : public testing::Test {
protected:
    AppStateCommandsTest() : rig({test::siteList("News", {"news.example", "shared.example"}, {"org.example.Reader"}),
                                  test::siteList("Games", {"shared.example", "games.example"}, {"org.example.Arcade"})}) {}

    const SiteList& news() const { return rig.state->lists()[0]; }
    const SiteList& games() const { return rig.state->lists()[1]; }

    // Holds a plan with one running block, as after a status poll.
    PlannedBlock holdPlan() {
        // The block began a minute before rig.now and ends an hour after it, so it counts as
        // running and appears in blockList().
        auto block = test::plannedBlock("Focus", rig.now.adding(-60), rig.now.adding(3600), {news().id});
        rig.state->apply(BlockPlan{{block}, {}});
        return block;
    }

    // Runs a command to its end and gives its result.
    bool startTimedBlock(std::int64_t hours = 2) {
        // Needs a reply set on the rig beforehand. Without one the command still waits after
        // pumpEvents, and the check for a result fails. The callback writes to this local
        // variable, so it has to run before the helper returns.
        std::optional<bool> result;
        rig.state->startBlock({news().id}, LockMode::soft, BlockDuration::timed(hours, DurationUnit::hours), rig.now,
                              [&](bool ok) { result = ok; });
        pumpEvents();
        EXPECT_TRUE(result.has_value());
        return result.value_or(false);
    }

    CoreRig rig;
};

// No responder is set, so the command goes unanswered. The first 3 s step ends the wait for the
// reply and the second ends the wait for the ping; only then does the callback run, with false.
// The block list is checked for one entry at the start so that its emptiness at the end proves the
// plan was dropped.
TEST_F(AppStateCommandsTest, ACommandWithoutAnswerDropsTheHeldPlanAndShowsTheNoAnswerText) {
    holdPlan();
    ASSERT_EQ(rig.state->blockList().size(), 1u);
    std::optional<bool> result;
    rig.state->startBlock({news().id}, LockMode::soft, BlockDuration::forever(), rig.now, [&](bool ok) { result = ok; });
    pumpEvents();
    EXPECT_FALSE(result.has_value()) << "the answer is still awaited";
    // The reply time-out, then the ping that finds no service either.
    rig.clock.advance(3s);
    pumpEvents();
    EXPECT_FALSE(result.has_value()) << "the service is asked whether it still works";
    rig.clock.advance(3s);
    pumpEvents();
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(*result);
    EXPECT_FALSE(rig.state->plan().has_value());
    EXPECT_TRUE(rig.state->blockList().empty());
    EXPECT_TRUE(rig.state->scheduleList().empty());
    EXPECT_EQ(rig.state->commandFailure(), std::string(AppState::noAnswerText));
}

// No plan was ever applied, so there is nothing to drop and neither signal may fire.
TEST_F(AppStateCommandsTest, ACommandWithoutAnswerAndNoPlanChangesOnlyTheFailureText) {
    QSignalSpy planSpy(rig.state.get(), &AppState::planChanged);
    QSignalSpy blocksSpy(rig.state.get(), &AppState::blocksChanged);
    // The error comes back at once for whatever selector is called, a ping included, so this path
    // needs no clock steps. The text shown is still the no-answer text and not the error's own
    // message.
    rig.transport->setResponder([](const std::string&, const ipc::Json&) {
        return std::optional<ipc::CallResult>(ipc::CallError{ipc::CallError::interrupted, "The peer closed."});
    });
    EXPECT_FALSE(startTimedBlock());
    EXPECT_EQ(rig.state->commandFailure(), std::string(AppState::noAnswerText));
    EXPECT_EQ(planSpy.count(), 0);
    EXPECT_EQ(blocksSpy.count(), 0);
}

// A refusal is still an answer: the plan in the reply is taken over although the command's result
// is false. The mirror therefore shows the block that caused the refusal.
TEST_F(AppStateCommandsTest, ARefusalKeepsTheRepliedPlanAndBecomesTheCommandFailure) {
    const auto held = test::plannedBlock("Held", rig.now.adding(-60), std::nullopt, {games().id});
    rig.answerCommandsWith(DaemonCommandReply{BlockPlan{{held}, {}}, std::nullopt, "This block runs already."});
    EXPECT_FALSE(startTimedBlock());
    EXPECT_EQ(rig.state->commandFailure(), std::string("This block runs already."));
    ASSERT_EQ(rig.state->blockList().size(), 1u);
    EXPECT_EQ(rig.state->blockList()[0].id, held.id);
}

TEST_F(AppStateCommandsTest, ASuccessAfterAFailureClearsTheText) {
    // Puts a failure in place first; otherwise the empty text at the end would prove nothing.
    rig.state->setCommandFailure(std::string(AppState::noAnswerText));
    rig.answerCommandsWith(DaemonCommandReply{BlockPlan{}, std::nullopt, std::nullopt});
    EXPECT_TRUE(startTimedBlock());
    EXPECT_FALSE(rig.state->commandFailure().has_value());
}

TEST_F(AppStateCommandsTest, AReleaseFailureWritesOnlyTheReleaseText) {
    holdPlan();
    // This older command failure must survive. Release commands and block commands keep separate
    // texts, so a failed release may not overwrite or clear the other one.
    rig.state->setCommandFailure(std::string("Unknown ID."));
    bool done = false;
    rig.state->changeRelease(HardLockRelease::Action::confirm, [&] { done = true; });
    // The same two waits as for a block command, reply then ping, have to run out before the
    // callback comes.
    rig.clock.advance(3s);
    pumpEvents();
    rig.clock.advance(3s);
    pumpEvents();
    ASSERT_TRUE(done);
    EXPECT_EQ(rig.state->releaseFailure(), std::string(AppState::noAnswerText));
    EXPECT_EQ(rig.state->commandFailure(), std::string("Unknown ID."));
    EXPECT_FALSE(rig.state->plan().has_value());
    // The action travels as a bare word, not as JSON.
    EXPECT_EQ(rig.lastArgument(selectors::changeReleaseWithAction), "confirm");
}

// One reply carries both a release and a refusal, and both have to be stored: the refusal does not
// discard the release. Its text goes to releaseFailure(), and commandFailure() stays empty.
TEST_F(AppStateCommandsTest, AReleaseReplySetsReleaseAndRefusal) {
    const HardLockRelease release{rig.now.adding(-86400), 2};
    rig.answerCommandsWith(DaemonCommandReply{BlockPlan{}, release, "The release waits for tomorrow."});
    bool done = false;
    rig.state->changeRelease(HardLockRelease::Action::confirm, [&] { done = true; });
    pumpEvents();
    ASSERT_TRUE(done);
    EXPECT_EQ(rig.state->release(), release);
    EXPECT_EQ(rig.state->releaseFailure(), std::string("The release waits for tomorrow."));
    EXPECT_FALSE(rig.state->commandFailure().has_value());
}

TEST_F(AppStateCommandsTest, AStartSendsTheSortedUnionOfTheChosenListsEnabledEntries) {
    // Works on a copy; the change counts only once setLists hands it back.
    auto lists = rig.state->lists();
    lists[1].disabledSites.insert("games.example");
    rig.state->setLists(lists);
    rig.answerCommandsWith(DaemonCommandReply{BlockPlan{}, std::nullopt, std::nullopt});
    std::optional<bool> result;
    // Games is named before News to tell sorted fields from unsorted ones: hosts and apps come out
    // in alphabetical order, while listIDs keep the order of the call.
    rig.state->startBlock({games().id, news().id}, LockMode::hard, BlockDuration::timed(2, DurationUnit::hours), rig.now,
                          [&](bool ok) { result = ok; });
    pumpEvents();
    const auto sent = plannedBlockFromJson(parseMessage(rig.lastArgument(selectors::startBlockWithBlock)), DateForm::number);
    // Games gives shared.example only, as games.example is disabled; News gives news.example and
    // shared.example. The union is two hosts, with the shared one listed once.
    EXPECT_EQ(sent.hosts, (std::vector<std::string>{"news.example", "shared.example"}));
    EXPECT_EQ(sent.apps, (std::vector<std::string>{"org.example.Arcade", "org.example.Reader"}));
    EXPECT_EQ(sent.listIDs, (std::vector<Uuid>{games().id, news().id}));
    EXPECT_TRUE(sent.listNames.empty());
    EXPECT_TRUE(sent.hard);
    EXPECT_EQ(sent.durationAmount, 2);
    EXPECT_EQ(sent.durationUnit, std::string("hours"));
    ASSERT_TRUE(sent.end.has_value());
    // 2 hours x 3600 s = 7200 s between start and end.
    EXPECT_DOUBLE_EQ(sent.end->since(sent.start), 7200.0);
    EXPECT_FALSE(sent.heldScheduleID.has_value());
}

// The absent end is what marks a block as endless, so no amount or unit may go along with it. The
// call also shows that the result callback can be left out.
TEST_F(AppStateCommandsTest, AForeverBlockSendsNoEndAmountOrUnit) {
    rig.answerCommandsWith(DaemonCommandReply{BlockPlan{}, std::nullopt, std::nullopt});
    rig.state->startBlock({news().id}, LockMode::soft, BlockDuration::forever(), rig.now);
    pumpEvents();
    const auto sent = plannedBlockFromJson(parseMessage(rig.lastArgument(selectors::startBlockWithBlock)), DateForm::number);
    EXPECT_FALSE(sent.end.has_value());
    EXPECT_FALSE(sent.durationAmount.has_value());
    EXPECT_FALSE(sent.durationUnit.has_value());
}

TEST_F(AppStateCommandsTest, ATakenNameGetsTheFirstFreeNumber) {
    // A two-hour block started at 10:00 gets its name from the hour; hold
    // that name and the name with " 2" already.
    const std::string base = Block::suggestedName(BlockDuration::timed(2, DurationUnit::hours), rig.now,
                                                  Calendar::current(), "en_GB");
    // Neither block has an end, so both still hold their names when the new one starts. With the
    // base and "2" taken, "3" is the first free number.
    auto first = test::plannedBlock(base, rig.now.adding(-10), std::nullopt);
    auto second = test::plannedBlock(base + " 2", rig.now.adding(-10), std::nullopt);
    rig.state->apply(BlockPlan{{first, second}, {}});
    rig.answerCommandsWith(DaemonCommandReply{BlockPlan{}, std::nullopt, std::nullopt});
    startTimedBlock();
    const auto sent = plannedBlockFromJson(parseMessage(rig.lastArgument(selectors::startBlockWithBlock)), DateForm::number);
    EXPECT_EQ(sent.name, base + " 3");
}

// The ids are random and no plan is held, so stop and delete pass an id on without looking it up
// first. Switching a schedule differs: it needs the held copy.
TEST_F(AppStateCommandsTest, StopAndDeleteSendTheIdText) {
    rig.answerCommandsWith(DaemonCommandReply{BlockPlan{}, std::nullopt, std::nullopt});
    const Uuid block = Uuid::random();
    const Uuid schedule = Uuid::random();
    rig.state->stopBlock(block);
    rig.state->deleteSchedule(schedule);
    pumpEvents();
    EXPECT_EQ(rig.lastArgument(selectors::stopBlockWithId), block.text());
    EXPECT_EQ(rig.lastArgument(selectors::deleteScheduleWithId), schedule.text());
}

TEST_F(AppStateCommandsTest, SwitchingAScheduleSendsTheHeldCopyAndAnUnknownIdSendsNothing) {
    // Minutes after midnight: 1200 to 1320 is 20:00 to 22:00. The last argument switches the
    // schedule on, so that switching it off is a real change.
    auto planned = test::plannedSchedule("Evenings", {1, 2}, {{1200, 1320}}, false, true);
    planned.listIDs = {news().id};
    rig.state->apply(BlockPlan{{}, {planned}});
    rig.answerCommandsWith(DaemonCommandReply{BlockPlan{}, std::nullopt, std::nullopt});

    bool unknownDone = false;
    rig.state->setSchedule(Uuid::random(), false, [&] { unknownDone = true; });
    // Checked before pumpEvents: for an unknown id the callback runs inside the call itself, as
    // there is no reply to wait for.
    EXPECT_TRUE(unknownDone);
    EXPECT_EQ(rig.sentCount(selectors::saveScheduleWithSchedule), 0u);

    rig.state->setSchedule(planned.id, false);
    pumpEvents();
    ASSERT_EQ(rig.sentCount(selectors::saveScheduleWithSchedule), 1u);
    // The whole schedule is sent, not just the switch: same id and times, isOn turned to false,
    // and the hosts of the News list named in listIDs. List names are left empty, as in a started
    // block.
    const auto sent = plannedScheduleFromJson(parseMessage(rig.lastArgument(selectors::saveScheduleWithSchedule)));
    EXPECT_EQ(sent.id, planned.id);
    EXPECT_FALSE(sent.isOn);
    EXPECT_EQ(sent.times, planned.times);
    EXPECT_TRUE(sent.listNames.empty());
    EXPECT_EQ(sent.hosts, (std::vector<std::string>{"news.example", "shared.example"}));
}

// The overloads for QML take the id as text and return a ticket number, and commandFinished later
// carries that ticket with the result. A signal sent during the call would reach QML before it
// knew the ticket, so even the unknown schedule, which sends nothing, has to finish from the event
// loop.
TEST_F(AppStateCommandsTest, QmlCommandsFinishTheirTicketFromTheEventLoop) {
    rig.answerCommandsWith(DaemonCommandReply{BlockPlan{}, std::nullopt, "Unknown ID."});
    QSignalSpy finished(rig.state.get(), &AppState::commandFinished);
    const int unknown = rig.state->setSchedule(QString::fromStdString(Uuid::random().text()), true);
    const int stop = rig.state->stopBlock(QString::fromStdString(Uuid::random().text()));
    EXPECT_EQ(finished.count(), 0) << "a ticket never finishes before the caller holds it";
    pumpEvents();
    ASSERT_EQ(finished.count(), 2);
    // Results are looked up by ticket, so the order in which the two finish does not matter.
    std::map<int, bool> results;
    for (const auto& arguments : finished) results[arguments[0].toInt()] = arguments[1].toBool();
    // Switching an unknown schedule counts as done, while the stop is false because the service's
    // reply refuses it.
    EXPECT_TRUE(results.at(unknown));
    EXPECT_FALSE(results.at(stop));
}

}  // namespace
}  // namespace kestrand
