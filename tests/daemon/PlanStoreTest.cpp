/*
 * Runs a PlanStore against a fake filter, a clock that the tests move by hand and a state folder
 * on disk, and checks where a plan ends up. An accepted change has to show the same plan in
 * memory, in the state file, in the push to the filter and among the plans recorded as enforced.
 * The store's work goes through onQueue, because its entry points stop the process when called
 * elsewhere. Later tests start from older, damaged or unreadable state and answer the store's read
 * of the filter's copy by hand. The start and damage cases build a new harness per row, so that
 * files, flags and revisions do not carry over.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <fstream>

#include "DaemonLogCapture.h"
#include "PlanStoreSupport.h"
#include "daemon/DateDescription.h"
#include "daemon/PlanDamage.h"
#include "daemon/ReleaseRules.h"
#include "daemon/StoredState.h"
#include "messages/MessageJson.h"
#include "messages/PlanLimits.h"
#include "messages/Protocol.h"
#include "plan/PlanJson.h"

namespace kestrand {
namespace {

namespace fs = std::filesystem;
using test::DaemonLogCapture;
using test::FakeFilterTransport;
using test::makeBlock;
using test::PlanStoreHarness;

// The block is captured by value, because callers pass temporaries such as
// startRule(makeBlock(...)) and the store runs the rule later, with its own plan, time and
// calendar.
PlanRules::Rule startRule(const PlannedBlock& block) {
    return [block](const BlockPlan& plan, Date now, const Calendar& calendar) {
        return PlanRules::startBlock(block, plan, now, calendar);
    };
}

// With the id of a block in the plan this is a real stop. With Uuid::random() it matches no block,
// which gives the tests an accepted command that changes nothing.
PlanRules::Rule stopRule(const Uuid& id) {
    return [id](const BlockPlan& plan, Date now, const Calendar& calendar) {
        return PlanRules::stopBlock(id, plan, now, calendar);
    };
}

// Sorted, so that a comparison says which blocks a plan holds and not in which order. A name that
// two blocks share appears twice.
std::vector<std::string> blockNames(const BlockPlan& plan) {
    std::vector<std::string> names;
    for (const auto& block : plan.blocks) names.push_back(block.name);
    std::sort(names.begin(), names.end());
    return names;
}

class PlanStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The lambda reads the member at each call, so a test moves the machine to another zone by
        // assigning to zone. The store notices at its next look, command or release action.
        Calendar::setZoneSource([this] { return zone; });
    }
    // The source holds a pointer to this fixture, which is destroyed right after the test.
    // Clearing it here keeps later calendar calls from reaching a dead object.
    void TearDown() override { Calendar::setZoneSource({}); }

    // Each look pushes, but only one push is on its way at a time: these
    // answer the pushes before them, so that the look's own push goes out.
    DaemonCommandReply command(const PlanRules::Rule& rule, std::int32_t pid = 0) {
        // The pid tells the store who sends the command. A command from appPID records the install
        // prefix, one from otherPID records none, and the default of 0 leaves a recorded prefix as
        // it is.
        h.answerPushes();
        return h.onQueue([&] { return h.store->runCommand(rule, pid); });
    }
    DaemonCommandReply release(HardLockRelease::Action action) {
        h.answerPushes();
        return h.onQueue([&] { return h.store->changeRelease(action); });
    }
    // Unlike the helpers above, this one answers no pushes. A test can therefore ask for the
    // status while a push is still under way and see the filter's health as waitingForCopy.
    PlanStore::StatusParts status() {
        return h.onQueue([&] { return h.store->statusParts(); });
    }
    void reevaluate() {
        h.answerPushes();
        h.onQueue([&] { h.store->reevaluate(); });
    }
    // Reads the file instead of asking the store, so a comparison with state() proves that the
    // change reached the disk. When the file is missing the expectation fails, and value_or keeps
    // the helper from reading an empty optional.
    StoredState savedState() {
        const auto text = h.readStateFile();
        EXPECT_TRUE(text.has_value());
        return storedStateFromJson(parseMessage(text.value_or("{}")));
    }

    std::string zone = "UTC";
    PlanStoreHarness h;
    DaemonLogCapture log;
};

TEST_F(PlanStoreTest, AFirstStartPushesTheEmptyPlanAsRevisionOneUntilItChanges) {
    h.start();
    EXPECT_TRUE(log.has(LogLevel::notice, "The daemon has no plan on disk."));
    reevaluate();
    reevaluate();
    // One push comes from the start and one from each of the two looks. The revision counts
    // changes of the plan and not pushes, so all three carry 1.
    EXPECT_EQ(h.pushedRevisions(), (std::vector<std::int64_t>{1, 1, 1}));
    EXPECT_EQ(h.lastPushedPlan(), BlockPlan{});
    EXPECT_EQ(h.enforced.size(), 3u);

    // The keyword struct is needed here, because the function stat hides the type of the same
    // name.
    struct stat info {};
    ASSERT_EQ(::stat(h.stateFile().c_str(), &info), 0);
    // The mask drops the file type from st_mode and keeps the permission, set-id and sticky bits.
    // The result must be exactly read and write for the owner, so that other users cannot read the
    // plan.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(savedState().timeZoneIdentifier, "UTC");
}

TEST_F(PlanStoreTest, TemporaryFilesOfSavesCutOffAreRemovedAtStart) {
    StoredState saved;
    // The block began 60 s ago and lasts 3600 s, so 3540 s are left and the first look does not
    // drop it as ended.
    saved.plan.blocks = {makeBlock(h.now.adding(-60), 3600, false, "Kept")};
    h.writeStateFile(encodeState(saved));
    const fs::path folder = h.stateFile().parent_path();
    for (const char* name : {".state.json.tmp-0123456789abcdef", ".state.json.tmp-1111111111111111",
                             ".details.json.tmp-2222222222222222"}) {
        // The text breaks off in the middle of the JSON, as a save that was cut off would leave
        // it. Such a file must be deleted and must not count as damage to the real state file,
        // which stays readable beside it.
        std::ofstream(folder / name) << R"({"version":1,"plan":)";
    }
    h.start();
    // The test itself wrote only state.json. The details.json in the list comes from the store,
    // which writes both files during its start.
    EXPECT_EQ(h.stateFolderNames(), (std::vector<std::string>{"details.json", "state.json"}));
    EXPECT_TRUE(log.has(LogLevel::notice, "The daemon removes 3 temporary files left by an earlier run."));
    EXPECT_EQ(h.store->state().plan.blocks.size(), 1u);
}

TEST_F(PlanStoreTest, AnAcceptedCommandSavesPushesAndRepliesWithThePlan) {
    h.start();
    const PlannedBlock block = makeBlock(h.now, 3600);
    const auto reply = command(startRule(block));
    ASSERT_EQ(reply.refusal, std::nullopt);
    ASSERT_TRUE(reply.plan.has_value());
    ASSERT_EQ(reply.plan->blocks.size(), 1u);
    EXPECT_EQ(reply.plan->blocks[0], block);
    EXPECT_EQ(savedState().plan, *reply.plan);
    // The start pushed the empty plan as revision 1, and the command changed the plan and pushed
    // it as 2.
    EXPECT_EQ(h.pushedRevisions(), (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(h.lastPushedPlan(), *reply.plan);
    EXPECT_EQ(h.enforced.back(), *reply.plan);

    // A command that changes nothing still looks again and pushes the same
    // revision.
    const auto unchanged = command(stopRule(Uuid::random()));
    // Stopping a block that is not in the plan counts as done and is not refused.
    EXPECT_EQ(unchanged.refusal, std::nullopt);
    EXPECT_EQ(unchanged.plan, reply.plan);
    EXPECT_EQ(h.pushedRevisions(), (std::vector<std::int64_t>{1, 2, 2}));
}

TEST_F(PlanStoreTest, ARefusedCommandChangesNothingAndDoesNotPush) {
    h.start();
    const PlannedBlock block = makeBlock(h.now, 3600);
    // The first command comes from the app and records the prefix. The refused one below comes
    // from another process, so the check of appBundlePath also shows that a refusal leaves the
    // recorded prefix in place.
    command(startRule(block), PlanStoreHarness::appPID);
    const auto before = savedState();
    const auto pushes = h.pushedRevisions().size();

    const auto again = command(startRule(block), PlanStoreHarness::otherPID);
    EXPECT_EQ(again.refusal, PlanRules::alreadyRunning);
    EXPECT_EQ(again.plan, before.plan);
    EXPECT_EQ(h.pushedRevisions().size(), pushes);
    EXPECT_EQ(savedState(), before);
    EXPECT_EQ(h.store->state().appBundlePath, PlanStoreHarness::prefix);

    // This block started 7200 s ago and lasts 3600 s, so it ended an hour before the command
    // arrives.
    const auto late = command(startRule(makeBlock(h.now.adding(-7200), 3600)));
    EXPECT_EQ(late.refusal, PlanRules::noTimeLeft);
}

TEST_F(PlanStoreTest, TheAppsCommandRecordsThePrefixAndTheReplyDoesNotWaitForTheLock) {
    h.start();
    // The command is accepted, but its sender is not the app, so no prefix is recorded and nothing
    // can be locked on its account.
    command(stopRule(Uuid::random()), PlanStoreHarness::otherPID);
    EXPECT_EQ(h.store->state().appBundlePath, std::nullopt);

    // The checks sit inside the queued work on purpose. By the time onQueue returns the walk over
    // the install has run, as the flags checked below show, and the order of reply and lock could
    // no longer be seen.
    const auto reply = h.onQueue([&] {
        auto made = h.store->runCommand(startRule(makeBlock(h.now, 3600)), PlanStoreHarness::appPID);
        // The reply is made, and the walk has not begun.
        EXPECT_EQ(h.lockQueue.pendingWalks(), 1u);
        EXPECT_FALSE(h.flags.flagged(PlanStoreHarness::prefix));
        return made;
    });
    EXPECT_EQ(reply.refusal, std::nullopt);
    EXPECT_EQ(h.store->state().appBundlePath, PlanStoreHarness::prefix);
    EXPECT_EQ(savedState().appBundlePath, PlanStoreHarness::prefix);
    EXPECT_EQ(h.store->lockedPath(), PlanStoreHarness::prefix);
    EXPECT_TRUE(h.flags.flagged(PlanStoreHarness::prefix + "/bin/kestrand"));
    // A whole walk counts as one change under the prefix, although it also flags the entries below
    // it, such as bin/kestrand.
    EXPECT_EQ(h.flags.changes, (std::vector<std::string>{"lock /opt/kestrand"}));

    // A later command from elsewhere keeps the recorded prefix.
    command(stopRule(Uuid::random()), 0);
    EXPECT_EQ(h.store->state().appBundlePath, PlanStoreHarness::prefix);
}

TEST_F(PlanStoreTest, AnEndedBlockGoesAtTheNextLookAndTheInstallIsUnlocked) {
    h.start();
    command(startRule(makeBlock(h.now, 60)), PlanStoreHarness::appPID);
    EXPECT_EQ(h.pushedRevisions().back(), 2);
    // The block lasts 60 s, so at 61 s it is one second over. Nothing ends it at that moment by
    // itself in this test: the look that follows drops it.
    h.now = h.now.adding(61);
    reevaluate();
    EXPECT_TRUE(h.store->state().plan.blocks.empty());
    // Dropping the ended block changes the plan, so the revision goes from 2 to 3. The second look
    // below finds the same empty plan and stays at 3.
    EXPECT_EQ(h.pushedRevisions().back(), 3);
    EXPECT_EQ(h.store->lockedPath(), std::nullopt);
    EXPECT_EQ(h.flags.changes, (std::vector<std::string>{"lock /opt/kestrand", "unlock /opt/kestrand"}));
    reevaluate();
    EXPECT_EQ(h.pushedRevisions().back(), 3);
}

TEST_F(PlanStoreTest, RepliesStatusSaveAndPushCarryThePlanInForceAfterEveryKindOfChange) {
    // The plan's texts are written once per plan and kept: each change of
    // the plan, by a command, a look, a release action or a refusal, must
    // leave them those of the plan in force.
    h.start();
    // The quotes in the name need escaping in the plan's text and once more when that text is put
    // inside a JSON string, so a kept text with wrong escaping would not compare equal. Ten days
    // outlast the release started later.
    const PlannedBlock hard = makeBlock(h.now, 10 * 86400.0, true, "Long \"hard\" block");
    // The steps run in this order on one store and build on each other. Each returns the refusal,
    // or none, without building a reply, so that the loop can build the reply in both ways from
    // the same state.
    const std::vector<std::pair<const char*, std::function<std::optional<std::string>()>>> steps = {
        {"start a short block", [&] { return h.store->applyCommand(startRule(makeBlock(h.now, 60)), 0); }},
        {"start a long hard block", [&] { return h.store->applyCommand(startRule(hard), 0); }},
        {"start it again", [&] { return h.store->applyCommand(startRule(hard), 0); }},
        {"the short block ends", [&] {
             h.now = h.now.adding(61);
             h.store->reevaluate();
             return std::optional<std::string>();
         }},
        {"stop the hard block", [&] { return h.store->applyCommand(stopRule(hard.id), 0); }},
        {"start a release", [&] { return h.store->applyReleaseAction(HardLockRelease::Action::start); }},
        {"refuse with the text of a rule", [&] { return std::optional<std::string>("A \"quoted\" refusal."); }},
    };
    for (const auto& [name, step] : steps) {
        h.onQueue([&] {
            // ASSERT_TRUE below leaves only this lambda when it fails. The loop then goes on with
            // the next step.
            const auto refusal = step();
            const auto escaped = h.store->escapedPlanText();
            ASSERT_TRUE(escaped) << name;
            // The escaped text is the inside of a JSON string without its outer quotes. Adding the
            // quotes and parsing undoes the escaping and gives the plain text of the plan.
            const std::string plan = nlohmann::json::parse("\"" + *escaped + "\"").get<std::string>();
            // The reply is built once from the kept plan text and once by writing out the whole
            // reply. The two must match byte for byte, so a change to one way of writing needs the
            // same change to the other.
            EXPECT_EQ(daemonCommandReplyText(h.store->replyWithoutPlan(refusal), DateForm::iso8601, plan),
                      messageText(toJson(h.store->makeReply(refusal), DateForm::iso8601)))
                << name;
            const auto parts = h.store->statusParts();
            ASSERT_TRUE(parts.plan.has_value()) << name;
            EXPECT_EQ(plan, messageText(toJson(*parts.plan, DateForm::iso8601))) << name;
            EXPECT_EQ(h.store->statusPartsWithoutPlan(),
                      (PlanStore::StatusParts{std::nullopt, parts.release, parts.damage, parts.filterHealth,
                                              parts.saveProblem}))
                << name;
        });
        // The push of this step may still be waiting behind an earlier one. Answering lets it go
        // out before the last pushed plan is compared.
        h.answerPushes();
        EXPECT_EQ(h.lastPushedPlan(), h.store->state().plan) << name;
        EXPECT_EQ(savedState(), h.store->state()) << name;
    }
    // The short block has ended, and the hard block is still there although a step tried to stop
    // it. The release that was started is still open.
    EXPECT_EQ(h.store->state().plan.blocks.size(), 1u);
    EXPECT_TRUE(h.store->state().release.has_value());
}

TEST_F(PlanStoreTest, AFlagLostWhileBlockingIsPutBack) {
    h.start();
    command(startRule(makeBlock(h.now, 3600)), PlanStoreHarness::appPID);
    // Only the entry in the middle loses its flag, while the store still counts the prefix as
    // locked. The look has to check the entries on disk and cannot rely on what it remembers.
    h.flags.setFlag(PlanStoreHarness::prefix + "/bin", false);
    reevaluate();
    EXPECT_TRUE(h.flags.flagged(PlanStoreHarness::prefix + "/bin"));
    reevaluate();
    // The first lock comes from the command and the second from the look that found the missing
    // flag. The last look finds all flags in place and adds nothing.
    EXPECT_EQ(h.flags.changes, (std::vector<std::string>{"lock /opt/kestrand", "lock /opt/kestrand"}));
}

TEST_F(PlanStoreTest, TheLockOfTheLastRunIsTakenOver) {
    StoredState saved;
    saved.appBundlePath = PlanStoreHarness::prefix;
    h.writeStateFile(encodeState(saved));
    // The empty path stands for the prefix itself. Together the three entries are the lock as a
    // finished walk of an earlier run would have left it.
    for (const auto& path : {"", "/bin", "/bin/kestrand"}) h.flags.setFlag(PlanStoreHarness::prefix + path, true);
    h.start();
    // Nothing blocks: the first look unlocks what the last run locked.
    EXPECT_EQ(h.flags.changes, (std::vector<std::string>{"unlock /opt/kestrand"}));
    EXPECT_EQ(h.store->lockedPath(), std::nullopt);
}

TEST_F(PlanStoreTest, AnUnlockThatFailedIsTriedAgainAtTheNextLook) {
    h.start();
    command(startRule(makeBlock(h.now, 60)), PlanStoreHarness::appPID);
    ASSERT_TRUE(h.flags.flagged(PlanStoreHarness::prefix + "/bin/kestrand"));
    // One entry cannot be unlocked when the block ends.
    h.flags.stick(PlanStoreHarness::prefix + "/bin/kestrand");
    h.now = h.now.adding(61);
    reevaluate();
    // The store no longer counts the prefix as locked, although one entry still carries its flag.
    // The next try therefore cannot depend on lockedPath and has to come from the flags found on
    // disk.
    EXPECT_EQ(h.store->lockedPath(), std::nullopt);
    EXPECT_TRUE(h.flags.flagged(PlanStoreHarness::prefix + "/bin/kestrand"));
    // Once it can, the next look unlocks it, and later looks find nothing
    // to do.
    h.flags.unstick(PlanStoreHarness::prefix + "/bin/kestrand");
    reevaluate();
    EXPECT_FALSE(h.flags.flagged(PlanStoreHarness::prefix + "/bin/kestrand"));
    EXPECT_FALSE(h.flags.flagged(PlanStoreHarness::prefix));
    // Counted after the unlock that worked, so the comparison below shows that a further look
    // starts no walk once nothing is flagged.
    const auto changes = h.flags.changes.size();
    reevaluate();
    EXPECT_EQ(h.flags.changes.size(), changes);
}

TEST_F(PlanStoreTest, APrefixLockedByARunWhoseStateWasLostIsUnlocked) {
    // No state file and so no recorded prefix, but the disk holds a lock
    // (whole, or part of it).
    for (const bool whole : {true, false}) {
        PlanStoreHarness fresh;
        fresh.flags.setFlag(PlanStoreHarness::prefix + "/bin", true);
        // In the partial case only /bin is flagged and the prefix itself is not. Looking at the
        // top entry alone would miss this lock.
        if (whole) {
            fresh.flags.setFlag(PlanStoreHarness::prefix, true);
            fresh.flags.setFlag(PlanStoreHarness::prefix + "/bin/kestrand", true);
        }
        fresh.start();
        fresh.drain();
        for (const auto& path : {"", "/bin", "/bin/kestrand"}) {
            EXPECT_FALSE(fresh.flags.flagged(PlanStoreHarness::prefix + path)) << path << (whole ? " whole" : " part");
        }
    }
}

// Read each row as: does something block, which path is locked now, which path should be locked.
// The result lists the path to unlock, the path to lock, the path that stays locked and is checked
// again, and the path that counts as locked afterwards.
TEST_F(PlanStoreTest, LockSteps) {
    using Step = PlanStore::LockStep;
    const std::optional<std::string> none;
    const std::optional<std::string> a = "/opt/a";
    const std::optional<std::string> b = "/opt/b";
    EXPECT_EQ(PlanStore::lockStep(false, none, a), (Step{none, none, none, none}));
    EXPECT_EQ(PlanStore::lockStep(false, a, b), (Step{a, none, none, none}));
    EXPECT_EQ(PlanStore::lockStep(true, none, none), (Step{none, none, none, none}));
    EXPECT_EQ(PlanStore::lockStep(true, none, a), (Step{none, a, none, a}));
    EXPECT_EQ(PlanStore::lockStep(true, a, a), (Step{none, none, a, a}));
    // When the prefix moves from a to b while something blocks, both happen in one step: a is
    // unlocked, b is locked, and b is the locked path from then on.
    EXPECT_EQ(PlanStore::lockStep(true, a, b), (Step{a, b, none, b}));
    EXPECT_EQ(PlanStore::lockStep(true, a, none), (Step{a, none, none, none}));
}

TEST_F(PlanStoreTest, ALoadedPlanIsKeptAndPushedAsRevisionOne) {
    StoredState saved;
    saved.plan.blocks = {makeBlock(h.now.adding(-60), 3600, true, "Kept")};
    saved.timeZoneIdentifier = "UTC";
    h.writeStateFile(encodeState(saved));
    h.start();
    EXPECT_TRUE(log.has(LogLevel::notice, "The daemon reads 1 blocks from disk."));
    EXPECT_EQ(h.store->state().plan, saved.plan);
    // The saved state does not carry a revision into the new run. Numbering starts at 1 again,
    // even for a plan that is already an hour's block in progress.
    EXPECT_EQ(h.pushedRevisions(), (std::vector<std::int64_t>{1}));
    EXPECT_EQ(h.lastPushedPlan(), saved.plan);
}

TEST_F(PlanStoreTest, AReleaseRequestExpiresWhenNoHardLockLastsPastItsDate) {
    StoredState saved;
    saved.plan.blocks = {makeBlock(h.now.adding(-86400), 9 * 86400.0, true, "Long")};
    // The request was made one day ago, on its first confirmed day. The block began at the same
    // moment and runs for 9 days, so it ends two days after the release date.
    saved.release = HardLockRelease{h.now.adding(-86400), 1};
    h.writeStateFile(encodeState(saved));
    h.start();
    EXPECT_TRUE(h.store->state().release.has_value());
    // The release date is 6 days away; the block ends in 8 days.
    const std::string line = "No hard lock holds past the release date. The release request goes away.";
    EXPECT_EQ(log.count(line), 0u);
    // On day 7 the release date has been over for a day, but the block still runs until day 8. A
    // hard lock holds past the date, so the request stays.
    h.now = h.now.adding(7 * 86400.0);
    reevaluate();
    EXPECT_EQ(log.count(line), 0u);
    // On day 9 the block has ended and the look drops it. No hard lock is left for the request to
    // release, so it goes too, and the log says so once.
    h.now = h.now.adding(2 * 86400.0);
    reevaluate();
    EXPECT_FALSE(h.store->state().release.has_value());
    EXPECT_EQ(log.count(line), 1u);
}

TEST_F(PlanStoreTest, ReleaseActionsChangeTheRequestAndLookAgain) {
    h.start();
    // The block lasts 8 days, one day longer than a release takes. With a shorter one, the look
    // that follows the action would drop the request as pointless.
    command(startRule(makeBlock(h.now, 8 * 86400.0, true)));
    const auto pushes = h.pushedRevisions().size();
    const auto started = release(HardLockRelease::Action::start);
    EXPECT_EQ(started.refusal, std::nullopt);
    EXPECT_EQ(started.release, (HardLockRelease{h.now, 1}));
    EXPECT_EQ(savedState().release, started.release);
    EXPECT_TRUE(log.has(LogLevel::notice, "The release request changes: start."));
    EXPECT_EQ(h.pushedRevisions().size(), pushes + 1);

    // Starting the request already counted as the confirmation of this day, as the 1 in the
    // expected release shows. A second one on the same day is refused and causes no push.
    const auto refused = release(HardLockRelease::Action::confirm);
    EXPECT_EQ(refused.refusal, ReleaseRules::noConfirmationToday);
    EXPECT_EQ(h.pushedRevisions().size(), pushes + 1);

    log.clear();
    const auto cancelled = release(HardLockRelease::Action::cancel);
    EXPECT_EQ(cancelled.refusal, std::nullopt);
    EXPECT_EQ(cancelled.release, std::nullopt);
    // Cancelling when there is no request is accepted as well, and is logged like the first one.
    // That is why the count below is 2.
    EXPECT_EQ(release(HardLockRelease::Action::cancel).refusal, std::nullopt);
    EXPECT_EQ(log.count("The release request changes: cancel."), 2u);
}

TEST_F(PlanStoreTest, AZoneChangeHoldsTheRunningRangeOfAHardScheduleInTheOldZone) {
    // Wednesday 12:00 UTC is 14:00 in Berlin (summer time); the schedule
    // runs 13:00-15:00 local time every day.
    PlannedSchedule schedule;
    schedule.id = Uuid::random();
    schedule.name = "Afternoon";
    schedule.hard = true;
    schedule.isOn = true;
    // Every day of the week, with the range in minutes since midnight: 13 * 60 = 780 to 15 * 60 =
    // 900.
    schedule.times = WeeklyTimes{{1, 2, 3, 4, 5, 6, 7}, {{13 * 60, 15 * 60}}};
    schedule.hosts = {"news.example"};
    StoredState saved;
    saved.plan.schedules = {schedule};
    saved.timeZoneIdentifier = "Europe/Berlin";
    h.writeStateFile(encodeState(saved));
    // The state was saved in Berlin and the machine is now in New York, where it is 8:00 and the
    // range does not run. The change has to be in place before start, so that the first look
    // compares the two zones.
    zone = "America/New_York";
    h.start();
    ASSERT_EQ(h.store->state().plan.blocks.size(), 1u);
    const PlannedBlock& holding = h.store->state().plan.blocks[0];
    EXPECT_EQ(holding.heldScheduleID, schedule.id);
    // It is 14:00 in Berlin and the range ends at 15:00 there, so the block that stands in for the
    // schedule has 3600 s to run, whatever the new zone says.
    EXPECT_EQ(holding.end, h.now.adding(3600));
    EXPECT_EQ(h.store->state().timeZoneIdentifier, "America/New_York");
    EXPECT_TRUE(log.has(LogLevel::notice, "The time zone changes from Europe/Berlin to America/New_York."));
    EXPECT_TRUE(log.has(LogLevel::notice,
                        "The hard schedule Afternoon holds until " + dateDescription(h.now.adding(3600)) + "."));
}

// A hard schedule that runs 13:00-15:00 every day; the store has looked
// at it in Berlin (14:00 there now, so the range runs) and holds nothing.
PlannedSchedule startWithAfternoonScheduleInBerlin(PlanStoreHarness& h, std::string& zone) {
    PlannedSchedule schedule;
    schedule.id = Uuid::random();
    schedule.name = "Afternoon";
    schedule.hard = true;
    schedule.isOn = true;
    schedule.times = WeeklyTimes{{1, 2, 3, 4, 5, 6, 7}, {{13 * 60, 15 * 60}}};
    schedule.hosts = {"news.example"};
    StoredState saved;
    saved.plan.schedules = {schedule};
    saved.timeZoneIdentifier = "Europe/Berlin";
    h.writeStateFile(encodeState(saved));
    // Saved zone and current zone are the same, so the start sees no change of zone.
    zone = "Europe/Berlin";
    h.start();
    // A running schedule alone makes no block. The tests below rely on this: a block they find
    // later can only come from the zone check. EXPECT is used because ASSERT cannot leave a
    // function that returns a value.
    EXPECT_TRUE(h.store->state().plan.blocks.empty());
    return schedule;
}

TEST_F(PlanStoreTest, AZoneChangeIsSeenBeforeTheNextCommandsRule) {
    const PlannedSchedule schedule = startWithAfternoonScheduleInBerlin(h, zone);
    // The zone changes and a delete comes at once, before any look: in New
    // York the range does not run, so without the zone check the delete
    // would leave nothing that holds.
    zone = "America/New_York";
    const auto reply = command([id = schedule.id](const BlockPlan& plan, Date now, const Calendar& calendar) {
        return PlanRules::deleteSchedule(id, plan, now, calendar);
    });
    EXPECT_EQ(reply.refusal, std::nullopt);
    ASSERT_TRUE(reply.plan.has_value());
    EXPECT_TRUE(reply.plan->schedules.empty());
    // The schedule is deleted, as the command asked, but the block that holds its range stays. It
    // was added before the rule ran, and deleting the schedule does not take it along.
    ASSERT_EQ(reply.plan->blocks.size(), 1u);
    EXPECT_EQ(reply.plan->blocks[0].heldScheduleID, schedule.id);
    EXPECT_EQ(reply.plan->blocks[0].end, h.now.adding(3600));
    EXPECT_EQ(savedState().plan, *reply.plan);
    h.answerPushes();
    EXPECT_EQ(h.lastPushedPlan(), *reply.plan);
}

TEST_F(PlanStoreTest, AZoneChangeIsSeenBeforeAReleaseAction) {
    const PlannedSchedule schedule = startWithAfternoonScheduleInBerlin(h, zone);
    zone = "America/New_York";
    // A refused action changes no rule's outcome, but the range that runs
    // in Berlin is held and saved before the action is judged.
    const auto reply = release(HardLockRelease::Action::finish);
    // No release was ever started, so there is nothing to finish. The saved and pushed plans below
    // still change, because the zone check comes before the action and its result is kept when the
    // action is refused.
    EXPECT_EQ(reply.refusal, ReleaseRules::notOver);
    ASSERT_EQ(h.store->state().plan.blocks.size(), 1u);
    EXPECT_EQ(h.store->state().plan.blocks[0].heldScheduleID, schedule.id);
    EXPECT_EQ(savedState().plan, h.store->state().plan);
    EXPECT_EQ(h.lastPushedPlan(), h.store->state().plan);
}

TEST_F(PlanStoreTest, AChangedZoneFileMakesTheStoreLookAgainAtOnce) {
    h.clockWatchFolder = h.folder / "etc";
    // The folder is created before start, so that it is there when the store begins to watch it.
    fs::create_directories(*h.clockWatchFolder);
    h.start();
    // The push from the start is still open. Unless it is answered, the look caused by the zone
    // file could not push, and the loop below would wait in vain.
    h.answerPushes();
    ASSERT_EQ(h.pushedRevisions().size(), 1u);
    zone = "Europe/Berlin";
    std::ofstream(*h.clockWatchFolder / "localtime") << "TZif";
    // The notice of the file change arrives in real time, which the test's own clock cannot move.
    // The loop runs the event loop in slices of 20 ms and gives up after 10 s, so a missing notice
    // fails the test and does not hang it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (h.pushedRevisions().size() < 2 && std::chrono::steady_clock::now() < deadline) {
        // An event loop that has run out of work returns at once from run_for until it is
        // restarted.
        h.io.restart();
        h.io.run_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(h.pushedRevisions().size(), 2u);
    EXPECT_EQ(h.store->state().timeZoneIdentifier, "Europe/Berlin");
}

TEST_F(PlanStoreTest, ASavedZoneThatNamesNoZoneHoldsNothing) {
    PlannedSchedule schedule;
    schedule.id = Uuid::random();
    schedule.hard = true;
    schedule.isOn = true;
    schedule.times = WeeklyTimes{{1, 2, 3, 4, 5, 6, 7}, {{0, 0}}};
    StoredState saved;
    saved.plan.schedules = {schedule};
    saved.timeZoneIdentifier = "Mars/Olympus";
    h.writeStateFile(encodeState(saved));
    h.start();
    // Holding a range needs the old zone to work out what was running there. With a name that is
    // no zone this cannot be done, so even a hard schedule gets no block, and the valid current
    // zone replaces the saved name.
    EXPECT_TRUE(h.store->state().plan.blocks.empty());
    EXPECT_EQ(h.store->state().timeZoneIdentifier, "UTC");
}

TEST_F(PlanStoreTest, StatusGivesTheFiltersHealthAndDropsReachTheOpener) {
    h.start();
    command(startRule(makeBlock(h.now, 3600)), PlanStoreHarness::appPID);
    // The command's push is out but not yet answered, so the store cannot say that the filter
    // enforces the plan. The answer below turns the health into enforcing.
    EXPECT_EQ(status().filterHealth, FilterHealth::waitingForCopy);
    h.answerPushes();
    const auto parts = status();
    EXPECT_EQ(parts.filterHealth, FilterHealth::enforcing);
    EXPECT_EQ(parts.plan, h.store->state().plan);
    EXPECT_EQ(parts.damage, std::nullopt);

    // The event arrives as a JSON array whose one element is a text that is itself JSON. The
    // opener gets the parsed event along with the prefix recorded by the app's command above.
    h.transport.connections.back()->handlers.onEvent(selectors::didBlockWithEvent,
                                                     ipc::Json::array({R"({"host":"example.com"})"}));
    h.drain();
    ASSERT_EQ(h.opened.size(), 1u);
    EXPECT_EQ(h.opened[0].first.host, "example.com");
    EXPECT_EQ(h.opened[0].second, PlanStoreHarness::prefix);
}

TEST_F(PlanStoreTest, AChangeWhosePlanCouldNotReachTheFilterAndBackIsRefused) {
    // A small limit stands in for the real one (which the process tests
    // use): the check is the same.
    h.maxPlanBytes = 2048;
    h.start();
    command(startRule(makeBlock(h.now, 3600, false, "Small")));
    const auto before = savedState();
    const auto pushes = h.pushedRevisions().size();
    // The plan travels as a text inside a JSON string, so dumping the text once more counts its
    // quotes and escapes as well. Dates take a different length in each form, and the larger size
    // is the one that must fit.
    const auto sizeWith = [&](const PlannedBlock& block) {
        BlockPlan plan = before.plan;
        plan.blocks.push_back(block);
        return std::max(nlohmann::json(messageText(toJson(plan, DateForm::number))).dump().size(),
                        nlohmann::json(messageText(toJson(plan, DateForm::iso8601))).dump().size());
    };
    // A block that leaves the plan one byte over the limit.
    PlannedBlock over = makeBlock(h.now, 3600, false, "Over");
    // With one empty host the size already includes the quotes around the host, so each letter
    // then adds exactly one byte. If the plan took 900 bytes with the empty host, 2048 + 1 - 900 =
    // 1149 letters would bring it to 2049.
    over.hosts = {""};
    over.hosts = {std::string(h.maxPlanBytes + 1 - sizeWith(over), 'a')};
    ASSERT_EQ(sizeWith(over), h.maxPlanBytes + 1);
    const auto refused = command(startRule(over));
    EXPECT_EQ(refused.refusal, PlanStore::planTooLarge);
    EXPECT_EQ(refused.plan, before.plan);
    EXPECT_EQ(h.store->state().plan, before.plan);
    EXPECT_EQ(h.pushedRevisions().size(), pushes);
    EXPECT_EQ(savedState(), before);

    // Exactly at the limit: taken and pushed whole.
    PlannedBlock at = over;
    // One letter less brings the plan from 2049 to 2048 bytes. The limit itself is still allowed,
    // and the id can be used again because the refused block never entered the plan.
    at.hosts[0].pop_back();
    ASSERT_EQ(sizeWith(at), h.maxPlanBytes);
    const auto taken = command(startRule(at));
    ASSERT_EQ(taken.refusal, std::nullopt);
    EXPECT_EQ(h.store->state().plan.blocks.size(), 2u);
    EXPECT_EQ(h.lastPushedPlan(), h.store->state().plan);
}

TEST_F(PlanStoreTest, ALookThatChangesNothingWritesNothing) {
    h.start();
    ASSERT_EQ(command(startRule(makeBlock(h.now, 600, false, "A")), PlanStoreHarness::appPID).refusal, std::nullopt);
    ASSERT_EQ(command(startRule(makeBlock(h.now, 3600, false, "B"))).refusal, std::nullopt);
    // A copy of the write counts per file name, to compare with after the looks.
    const auto writes = h.writes;
    const std::size_t pushes = h.pushedRevisions().size();
    for (int look = 0; look < 3; ++look) reevaluate();
    // Still pushed at every look (the filter's heartbeat), but not saved.
    EXPECT_EQ(h.pushedRevisions().size(), pushes + 3);
    EXPECT_EQ(h.writes, writes);
    // A command that changes nothing writes nothing either.
    EXPECT_EQ(command(stopRule(Uuid::random())).refusal, std::nullopt);
    EXPECT_EQ(h.writes, writes);

    // A block ends: the plan changes, and the state file is written once;
    // the details stay as they were.
    h.now = h.now.adding(900);
    reevaluate();
    reevaluate();
    // Block A lasts 600 s and the clock is now at 900 s. The first look drops A and writes the
    // state once, the second finds nothing changed, and B with its 3600 s stays.
    EXPECT_EQ(h.writes["state.json"], writes.at("state.json") + 1);
    EXPECT_EQ(h.writes["details.json"], writes.at("details.json"));
    EXPECT_EQ(blockNames(savedState().plan), std::vector<std::string>{"B"});

    // A state file removed from under the service is written again.
    fs::remove(h.stateFile());
    // The plan has not changed since the last save, so a check for changes alone would skip the
    // write. The look also has to notice that the file is gone.
    reevaluate();
    EXPECT_EQ(blockNames(savedState().plan), std::vector<std::string>{"B"});
}

TEST_F(PlanStoreTest, ASaveThatFailsIsLoggedAndThePlanStillGoesOut) {
    h.start();
    ASSERT_EQ(command(startRule(makeBlock(h.now, 60))).refusal, std::nullopt);
    // The state folder's place is taken by a file: no save can succeed.
    fs::remove_all(h.stateFile().parent_path());
    std::ofstream(h.stateFile().parent_path()) << "x";
    // A periodic look drops the ended block, cannot save, and goes on.
    h.now = h.now.adding(120);
    reevaluate();
    EXPECT_EQ(log.at(LogLevel::error).size(), 1u);
    // rfind with position 0 tests whether the line starts with this text. What follows is the
    // reason for the failure, which the test leaves open.
    EXPECT_EQ(log.at(LogLevel::error).at(0).rfind("The daemon cannot save its plan: ", 0), 0u);
    // A look that cannot save still takes effect, unlike a command: time has ended the block, and
    // nobody is there to be refused.
    EXPECT_EQ(h.store->state().plan, BlockPlan{});
    EXPECT_EQ(h.lastPushedPlan(), BlockPlan{});
}

TEST_F(PlanStoreTest, AFailedSaveIsRetriedAtEveryLookLoggedOnceAndShownUntilItLands) {
    h.start();
    EXPECT_EQ(status().saveProblem, std::nullopt);
    const auto reply = command(startRule(makeBlock(h.now, 3600, true)));
    ASSERT_EQ(reply.refusal, std::nullopt);
    ASSERT_EQ(command(startRule(makeBlock(h.now, 60))).refusal, std::nullopt);
    const fs::path folder = h.stateFile().parent_path();
    fs::remove_all(folder);
    std::ofstream(folder) << "x";
    // The block of 60 s is over and the one of 3600 s still runs. The look has a change to save
    // and fails at it.
    h.now = h.now.adding(120);
    reevaluate();
    EXPECT_EQ(status().saveProblem, PlanStore::notSaved);
    reevaluate();
    reevaluate();
    // Three looks failed and only the first wrote an error. The status keeps showing the problem,
    // so the log does not need to repeat it.
    EXPECT_EQ(log.at(LogLevel::error).size(), 1u);
    EXPECT_EQ(status().saveProblem, PlanStore::notSaved);

    // The folder can be made again: the next look saves what is in force.
    fs::remove(folder);
    reevaluate();
    EXPECT_EQ(status().saveProblem, std::nullopt);
    // This is the plan from the reply to the first command, with the hard block alone. It is again
    // the whole plan, because the second block has ended in the meantime.
    EXPECT_EQ(savedState().plan, *reply.plan);
    EXPECT_TRUE(log.has(LogLevel::notice, "The daemon saves its plan again."));
    EXPECT_EQ(log.at(LogLevel::error).size(), 1u);
}

TEST_F(PlanStoreTest, AChangeThatCannotBeSavedIsRefusedAndThePlanInForceStaysAsItWas) {
    const struct {
        const char* name;
        std::errc failure;
        std::string refusal;
        std::string status;
    } cases[] = {
        {"full disk", std::errc::no_space_on_device, PlanStore::cannotSaveNoSpace, PlanStore::refusesUntilRoom},
        {"read-only disk", std::errc::read_only_file_system, PlanStore::cannotSave,
         PlanStore::refusesUntilDiskTakesChanges},
    };
    for (const auto& c : cases) {
        PlanStoreHarness harness;
        harness.start();
        const auto run = [&](const PlanRules::Rule& rule) {
            return harness.onQueue([&] { return harness.store->runCommand(rule, PlanStoreHarness::appPID); });
        };
        const auto saved = [&] { return storedStateFromJson(parseMessage(harness.readStateFile().value_or("{}"))); };
        ASSERT_EQ(run(startRule(makeBlock(harness.now, 3600, false, "A"))).refusal, std::nullopt) << c.name;
        // A copy and not a reference, since the store's state is compared with it after the
        // refused command.
        const StoredState before = harness.store->state();
        const std::size_t pushes = harness.pushedRevisions().size();
        const std::size_t enforced = harness.enforced.size();

        harness.writeFailure = c.failure;
        const PlannedBlock hard = makeBlock(harness.now, 7200, true, "B");
        // The reply shows the plan still in force next to the refusal. The change is saved before
        // it takes effect, so a failed write leaves memory, file, pushes and enforcement as they
        // were.
        EXPECT_EQ(run(startRule(hard)), (DaemonCommandReply{before.plan, std::nullopt, c.refusal})) << c.name;
        EXPECT_EQ(harness.store->state(), before) << c.name;
        EXPECT_EQ(saved().plan, before.plan) << c.name;
        EXPECT_EQ(harness.pushedRevisions().size(), pushes) << c.name;
        EXPECT_EQ(harness.enforced.size(), enforced) << c.name;
        // What is in force is on disk, so no restart would lose it: the
        // status says that changes are refused until the disk takes them,
        // also after the looks that follow.
        const auto saveProblem = [&] {
            return harness.onQueue([&] { return harness.store->statusParts(); }).saveProblem;
        };
        EXPECT_EQ(saveProblem(), c.status) << c.name;
        harness.onQueue([&] { harness.store->reevaluate(); });
        harness.onQueue([&] { harness.store->reevaluate(); });
        EXPECT_EQ(saveProblem(), c.status) << c.name;

        // Room again: the next look finds it, and the same block is taken,
        // saved, pushed and enforced.
        harness.writeFailure.reset();
        harness.onQueue([&] { harness.store->reevaluate(); });
        // The look had no change of its own to save and still cleared the problem, so it must try
        // the disk again after a refusal. Otherwise the status would stay until the next command.
        EXPECT_EQ(saveProblem(), std::nullopt) << c.name;
        const auto taken = run(startRule(hard));
        ASSERT_EQ(taken.refusal, std::nullopt) << c.name;
        ASSERT_EQ(taken.plan->blocks.size(), 2u) << c.name;
        EXPECT_EQ(saved().plan, *taken.plan) << c.name;
        harness.answerPushes();
        EXPECT_EQ(harness.lastPushedPlan(), *taken.plan) << c.name;
        EXPECT_EQ(harness.enforced.back(), *taken.plan) << c.name;
    }
}

TEST_F(PlanStoreTest, AReleaseRequestThatCannotBeSavedIsRefused) {
    h.start();
    ASSERT_EQ(command(startRule(makeBlock(h.now, 8 * 86400.0, true))).refusal, std::nullopt);
    h.writeFailure = std::errc::no_space_on_device;
    // A release action follows the same rule as a command: what cannot be saved does not take
    // effect, and the request stays empty.
    EXPECT_EQ(release(HardLockRelease::Action::start).refusal, PlanStore::cannotSaveNoSpace);
    EXPECT_EQ(h.store->state().release, std::nullopt);
    // A command that changes nothing has nothing to save and is not refused.
    EXPECT_EQ(command(stopRule(Uuid::random())).refusal, std::nullopt);

    h.writeFailure.reset();
    const auto started = release(HardLockRelease::Action::start);
    ASSERT_EQ(started.refusal, std::nullopt);
    EXPECT_EQ(savedState().release, (HardLockRelease{h.now, 1}));
}


TEST_F(PlanStoreTest, AtStartTheHardLocksThatRunInTheFiltersCopyAreKept) {
    const Date now = h.now;
    const PlannedBlock soft = makeBlock(now.adding(-60), 3600, false, "A");
    const struct {
        const char* name;
        std::optional<PlannedBlock> inCopyOnly;  // none: the filter has no copy
        std::vector<std::string> kept;
    } cases[] = {
        {"a running hard block", makeBlock(now.adding(-30), 7200, true, "B"), {"A", "B"}},
        {"a running soft block", makeBlock(now.adding(-30), 7200, false, "B"), {"A"}},
        {"an ended hard block", makeBlock(now.adding(-7200), 3600, true, "B"), {"A"}},
        {"no copy", std::nullopt, {"A"}},
    };
    for (const auto& c : cases) {
        PlanStoreHarness harness;
        StoredState older;
        older.plan.blocks = {soft};
        harness.writeStateFile(encodeState(older));
        // The harness leaves the read of the filter's copy open, so the test can check the time
        // before the answer and then give its own.
        harness.answersCopyAtStart = false;
        harness.start();
        // The older file is not pushed over the filter's copy before it is read.
        const auto read = harness.transport.lastCallOf(selectors::readPlanWithReply);
        ASSERT_TRUE(read) << c.name;
        EXPECT_TRUE(harness.pushedRevisions().empty()) << c.name;
        EXPECT_TRUE(harness.enforced.empty()) << c.name;

        // Null stands for a filter that holds no copy. The store then goes on with the state file
        // alone.
        ipc::Json copy = nullptr;
        if (c.inCopyOnly) {
            BlockPlan newer;
            newer.blocks = {soft, *c.inCopyOnly};
            copy = messageText(toJson(newer, DateForm::number));
        }
        FakeFilterTransport::answer(*read, ipc::Json::array({copy, nullptr}));
        harness.drain();
        const BlockPlan plan = harness.store->state().plan;
        // From the copy the store takes only blocks that are hard and still running. The hard B of
        // the first case has 7170 s left, while the one of the third ended an hour ago. Block A is
        // in both plans and is kept once.
        EXPECT_EQ(blockNames(plan), c.kept) << c.name;
        EXPECT_EQ(harness.pushedRevisions(), (std::vector<std::int64_t>{1})) << c.name;
        EXPECT_EQ(harness.lastPushedPlan(), plan) << c.name;
        EXPECT_EQ(harness.enforced, std::vector<BlockPlan>{plan}) << c.name;
        EXPECT_EQ(storedStateFromJson(parseMessage(harness.readStateFile().value_or("{}"))).plan, plan) << c.name;
    }
}

TEST_F(PlanStoreTest, ACommandWhileTheCopyIsReadIsSavedAndGoesOutWithTheKeptHardLock) {
    h.answersCopyAtStart = false;
    h.start();
    const auto read = h.transport.lastCallOf(selectors::readPlanWithReply);
    ASSERT_TRUE(read);
    const auto reply = command(startRule(makeBlock(h.now, 600, false, "A")));
    ASSERT_EQ(reply.refusal, std::nullopt);
    // The change is on disk at once, even though pushing waits for the copy. A restart at this
    // point would not lose it.
    EXPECT_EQ(savedState().plan, *reply.plan);
    EXPECT_TRUE(h.pushedRevisions().empty());

    BlockPlan copy;
    copy.blocks = {makeBlock(h.now.adding(-30), 7200, true, "B")};
    FakeFilterTransport::answer(*read, ipc::Json::array({messageText(toJson(copy, DateForm::number)), nullptr}));
    h.drain();
    // The command's block and the hard block from the copy are merged, and neither replaces the
    // other. The first push already carries both.
    EXPECT_EQ(blockNames(h.lastPushedPlan()), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(blockNames(savedState().plan), (std::vector<std::string>{"A", "B"}));
}

TEST_F(PlanStoreTest, AtStartAFilterThatDoesNotAnswerIsAskedAgainEverySoOftenAndNothingIsPushedMeanwhile) {
    // The filter is away, frozen or restarting when the service starts:
    // pushing the older state file then would end the hard lock of its copy.
    const struct {
        const char* name;
        ipc::CallResult fault;
    } cases[] = {
        {"the filter is away", ipc::CallError{ipc::CallError::invalid, "No such file or directory"}},
        {"the filter breaks off", ipc::CallError{ipc::CallError::interrupted, "closed"}},
        {"the copy comes through garbled", ipc::Json::array({"{nope", nullptr})},
    };
    for (const auto& c : cases) {
        PlanStoreHarness harness;
        StoredState older;
        older.plan.blocks = {makeBlock(harness.now.adding(-60), 3600, false, "A")};
        harness.writeStateFile(encodeState(older));
        harness.answersCopyAtStart = false;
        harness.start();
        // Three faults in a row: each time the copy is asked for again.
        for (std::size_t attempt = 1; attempt <= 3; ++attempt) {
            const auto reads = harness.transport.callsOf(selectors::readPlanWithReply);
            // The count equals the attempt, so each fault leads to one new read and no second one
            // runs beside it.
            ASSERT_EQ(reads.size(), attempt) << c.name;
            FakeFilterTransport::answer(*reads.back(), c.fault);
            harness.drain();
            EXPECT_TRUE(harness.pushedRevisions().empty()) << c.name << ", attempt " << attempt;
            EXPECT_TRUE(harness.enforced.empty()) << c.name << ", attempt " << attempt;
            EXPECT_TRUE(harness.store->isReadingCopyAtStart()) << c.name;
            // The next read is started by a timer in real time. The loop runs the event loop in
            // short slices for up to 5 s, and a read that never comes fails the count at the start
            // of the next attempt.
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (harness.transport.callsOf(selectors::readPlanWithReply).size() == attempt &&
                   std::chrono::steady_clock::now() < limit) {
                harness.io.restart();
                harness.io.run_for(std::chrono::milliseconds(5));
            }
        }
        // The filter is back with its copy: its hard lock is kept and the
        // first push carries it.
        BlockPlan copy = older.plan;
        copy.blocks.push_back(makeBlock(harness.now.adding(-30), 7200, true, "B"));
        FakeFilterTransport::answer(*harness.transport.lastCallOf(selectors::readPlanWithReply),
                                    ipc::Json::array({messageText(toJson(copy, DateForm::number)), nullptr}));
        harness.drain();
        EXPECT_FALSE(harness.store->isReadingCopyAtStart()) << c.name;
        // The three faults used up no revision, so the first push after them is number 1.
        EXPECT_EQ(harness.pushedRevisions(), (std::vector<std::int64_t>{1})) << c.name;
        EXPECT_EQ(blockNames(harness.lastPushedPlan()), (std::vector<std::string>{"A", "B"})) << c.name;
        EXPECT_EQ(blockNames(storedStateFromJson(parseMessage(harness.readStateFile().value_or("{}"))).plan),
                  (std::vector<std::string>{"A", "B"}))
            << c.name;
    }
}

// MARK: - Damage and recovery

struct DamageCase {
    const char* name;
    // None means that no state file is written, as when an earlier run has already moved it away.
    std::optional<std::string> fileText;
    // Puts a file with a set-aside name next to the missing state file. Without it, the start
    // would be an ordinary first one with an empty plan.
    bool brokenFileBeside;
    std::string reason;
    std::string setAsidePrefix;  // empty: nothing is moved
};

TEST_F(PlanStoreTest, AnUnusableFileIsReportedMovedAsideAndEveryChangeRefused) {
    const std::vector<DamageCase> cases = {
        {"not JSON", "{nope", false, PlanDamage::unreadableReason, "state.json.broken-"},
        {"newer version", R"({"version":2,"plan":{"blocks":[]}})", false, PlanDamage::newerVersionReason,
         "state.json.newer-v2-"},
        {"set aside earlier", std::nullopt, true, PlanDamage::setAsideEarlierReason, ""},
    };
    for (const auto& c : cases) {
        PlanStoreHarness harness;
        if (c.fileText) harness.writeStateFile(*c.fileText);
        if (c.brokenFileBeside) {
            fs::create_directories(harness.stateFile().parent_path());
            std::ofstream(harness.stateFile().parent_path() / "state.json.broken-20260101T000000Z") << "x";
        }
        // Taken before start, so that the case in which nothing is moved can compare the folder
        // with itself.
        const auto before = harness.stateFolderNames();
        harness.start();
        const auto damage = harness.store->damage();
        ASSERT_TRUE(damage.has_value()) << c.name;
        EXPECT_EQ(damage->reason, c.reason) << c.name;
        if (c.setAsidePrefix.empty()) {
            EXPECT_EQ(harness.stateFolderNames(), before) << c.name;
        } else {
            const std::string expected = c.setAsidePrefix + basicIso8601(harness.now);
            // The moved file is the only one in the folder. The store has not written a fresh
            // state.json, which would hide the damage from the next start.
            EXPECT_EQ(harness.stateFolderNames(), std::vector<std::string>{expected}) << c.name;
        }
        // Damaged: nothing is pushed or saved; the filter's copy is asked for.
        EXPECT_TRUE(harness.pushedRevisions().empty()) << c.name;
        EXPECT_FALSE(harness.readStateFile().has_value()) << c.name;
        EXPECT_EQ(harness.transport.callsOf(selectors::readPlanWithReply).size(), 1u) << c.name;

        const auto reply = harness.onQueue(
            [&] { return harness.store->runCommand(startRule(makeBlock(harness.now, 60)), 0); });
        // The reply carries no plan, because an empty one could be taken for the truth. Starting a
        // block is refused, and so is cancelling a release, which a store without damage accepts
        // even when there is none.
        EXPECT_EQ(reply, (DaemonCommandReply{std::nullopt, std::nullopt, PlanDamage::refusal})) << c.name;
        const auto released = harness.onQueue([&] { return harness.store->changeRelease(HardLockRelease::Action::cancel); });
        EXPECT_EQ(released.refusal, PlanDamage::refusal) << c.name;
        const auto parts = harness.onQueue([&] { return harness.store->statusParts(); });
        EXPECT_EQ(parts, (PlanStore::StatusParts{std::nullopt, std::nullopt, damage, FilterHealth::unknown, std::nullopt})) << c.name;
        EXPECT_TRUE(harness.enforced.empty()) << c.name;
    }
}

TEST_F(PlanStoreTest, ThePlanIsTakenBackFromTheFiltersCopy) {
    h.writeStateFile("{nope");
    h.start();
    ASSERT_TRUE(h.store->damage().has_value());
    EXPECT_TRUE(h.store->isRecovering());

    // No copy yet: the problem is shown and the next look asks again.
    FakeFilterTransport::answer(*h.transport.lastCallOf(selectors::readPlanWithReply), ipc::Json::array({nullptr, nullptr}));
    h.drain();
    EXPECT_EQ(h.store->damage()->recoveryProblem, FilterLink::noCopyText);
    // The failed read has ended, so recovery is not under way, but the damage stays. A later look
    // can start another read.
    EXPECT_FALSE(h.store->isRecovering());
    reevaluate();
    reevaluate();  // one read at a time
    // The first look started the second read. The next look found it still open and did not add a
    // third.
    ASSERT_EQ(h.transport.callsOf(selectors::readPlanWithReply).size(), 2u);

    BlockPlan copy;
    copy.blocks = {makeBlock(h.now.adding(-60), 3600, true, "Kept")};
    FakeFilterTransport::answer(*h.transport.lastCallOf(selectors::readPlanWithReply),
                                ipc::Json::array({messageText(toJson(copy, DateForm::number)), nullptr}));
    h.drain();
    EXPECT_EQ(h.store->damage(), std::nullopt);
    EXPECT_EQ(h.store->state().plan, copy);
    EXPECT_EQ(savedState().plan, copy);
    // The set-aside text breaks off before it names any release, so there is none to keep.
    EXPECT_EQ(savedState().release, std::nullopt);
    EXPECT_TRUE(log.has(LogLevel::notice, "The daemon takes back 1 blocks and 0 schedules from the filter."));
    // The damaged bytes are still there, under their set-aside name.
    const auto names = h.stateFolderNames();
    // Besides the set-aside file there are a new state.json and details.json, both written by the
    // save that ended the damage.
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[0], StateFile::detailsName);
    EXPECT_EQ(names[2].rfind("state.json.broken-", 0), 0u);
    std::ifstream kept(h.stateFile().parent_path() / names[2]);
    std::string text;
    std::getline(kept, text);
    EXPECT_EQ(text, "{nope");
    // Normal again: pushed, and commands run.
    EXPECT_EQ(h.pushedRevisions(), (std::vector<std::int64_t>{1}));
    EXPECT_EQ(command(stopRule(Uuid::random())).refusal, std::nullopt);
}

TEST_F(PlanStoreTest, ARecoveryKeepsWhatTheSetAsideFileStillTells) {
    StoredState last;
    last.appBundlePath = PlanStoreHarness::prefix;
    last.timeZoneIdentifier = "Europe/Berlin";
    last.release = HardLockRelease{h.now.adding(-2 * 86400.0), 3};
    const nlohmann::ordered_json whole = toJson(last);
    // Takes a complete, valid state and replaces the value of one key, so that exactly one field
    // is unusable and the others can still be read.
    const auto with = [&](const char* key, nlohmann::ordered_json value) {
        nlohmann::ordered_json file = whole;
        file[key] = std::move(value);
        return file.dump();
    };
    const struct {
        const char* name;
        std::optional<std::string> stateFile;
        std::optional<std::string> setAsideEarlier;  // a file an earlier run moved aside
        bool keepsRelease;
        bool keepsRest;  // the zone and the install prefix
    } cases[] = {
        {"a damaged plan", with("plan", 5), std::nullopt, true, true},
        {"a newer version", with("version", 2), std::nullopt, true, true},
        {"a damaged release", with("release", "three days"), std::nullopt, false, true},
        {"no JSON", "{\"version\":1,\"plan\":{\"blo", std::nullopt, false, false},
        {"set aside by an earlier run", std::nullopt, with("plan", nullptr), true, true},
    };
    BlockPlan copy;
    // The block runs for nearly 8 more days, and the release request began 2 days ago. The lock
    // outlasts the release date, so the first look after recovery has no reason to drop the
    // request.
    copy.blocks = {makeBlock(h.now.adding(-60), 8 * 86400.0, true, "Long")};
    for (const auto& c : cases) {
        PlanStoreHarness harness;
        if (c.stateFile) harness.writeStateFile(*c.stateFile);
        if (c.setAsideEarlier) {
            fs::create_directories(harness.stateFile().parent_path());
            std::ofstream(harness.stateFile().parent_path() / "state.json.broken-20260101T000000Z") << *c.setAsideEarlier;
        }
        // The log belongs to the fixture and is shared by all cases. Without clearing it, the time
        // zone line of an earlier case would count for a later one.
        log.clear();
        harness.start();
        ASSERT_TRUE(harness.store->damage().has_value()) << c.name;
        FakeFilterTransport::answer(*harness.transport.lastCallOf(selectors::readPlanWithReply),
                                    ipc::Json::array({messageText(toJson(copy, DateForm::number)), nullptr}));
        harness.drain();
        ASSERT_EQ(harness.store->damage(), std::nullopt) << c.name;
        const StoredState saved = storedStateFromJson(parseMessage(harness.readStateFile().value_or("{}")));
        EXPECT_EQ(saved.plan, copy) << c.name;
        // Each field is judged by itself. A damaged release is dropped while the zone and the
        // prefix survive, and a text that breaks off before these fields gives back none of them.
        EXPECT_EQ(saved.release, c.keepsRelease ? last.release : std::nullopt) << c.name;
        EXPECT_EQ(saved.appBundlePath, c.keepsRest ? last.appBundlePath : std::nullopt) << c.name;
        // The kept zone is the one the first look compares with.
        EXPECT_EQ(log.has(LogLevel::notice, "The time zone changes from Europe/Berlin to UTC."), c.keepsRest) << c.name;
        EXPECT_EQ(saved.timeZoneIdentifier, "UTC") << c.name;
    }
}

TEST_F(PlanStoreTest, ARecoveryFromByteDamageKeepsTheReleaseRequestTheZoneAndTheInstallPrefix) {
    const struct {
        // Changes the bytes of the state file in place. After the zeroed case nothing in that file
        // can be read, so the release, the zone and the prefix must come from somewhere else on
        // disk.
        const char* name;
        std::function<void(std::string&)> damage;
    } cases[] = {
        {"a NUL byte in the plan", [](std::string& bytes) { bytes[bytes.find("\"hosts\"") + 3] = '\0'; }},
        {"a file cut half-way", [](std::string& bytes) { bytes.resize(bytes.size() / 2); }},
        {"a zeroed file", [](std::string& bytes) { bytes.assign(bytes.size(), '\0'); }},
    };
    for (const auto& c : cases) {
        PlanStoreHarness harness;
        zone = "Europe/Berlin";
        harness.start();
        const auto run = [&](auto work) { return harness.onQueue(work); };
        // A long hard block from the app, and a release request on its
        // third confirmed day.
        const PlannedBlock hard = makeBlock(harness.now.adding(-60), 20 * 86400.0, true, "Long");
        ASSERT_EQ(run([&] { return harness.store->runCommand(startRule(hard), PlanStoreHarness::appPID); }).refusal,
                  std::nullopt);
        ASSERT_EQ(run([&] { return harness.store->changeRelease(HardLockRelease::Action::start); }).refusal,
                  std::nullopt);
        // Starting the request counts as the first confirmed day. Two further confirmations, each
        // a day later because a day takes only one, bring it to 3.
        for (int day = 1; day <= 2; ++day) {
            harness.now = harness.now.adding(86400);
            ASSERT_EQ(run([&] { return harness.store->changeRelease(HardLockRelease::Action::confirm); }).refusal,
                      std::nullopt);
        }
        const std::optional<HardLockRelease> confirmed = harness.store->state().release;
        ASSERT_TRUE(confirmed && confirmed->confirmedDays == 3) << c.name;
        // Copied before the store goes away, because it serves later as the filter's copy of the
        // plan.
        const BlockPlan inForce = harness.store->state().plan;
        // Destroys the store on its own queue, as a service that shuts down. The file is damaged
        // only afterwards, so the old store cannot write it anew.
        run([&] { harness.store.reset(); });

        // The bytes of the state file are damaged while the service is
        // down, and the zone moves.
        std::string bytes = harness.readStateFile().value_or("");
        ASSERT_FALSE(bytes.empty());
        c.damage(bytes);
        harness.writeStateFile(bytes);
        zone = "UTC";
        log.clear();
        harness.start();
        ASSERT_TRUE(harness.store->damage().has_value()) << c.name;
        FakeFilterTransport::answer(*harness.transport.lastCallOf(selectors::readPlanWithReply),
                                    ipc::Json::array({messageText(toJson(inForce, DateForm::number)), nullptr}));
        harness.drain();
        ASSERT_EQ(harness.store->damage(), std::nullopt) << c.name;
        EXPECT_EQ(harness.store->state().release, confirmed) << c.name;
        EXPECT_EQ(harness.store->state().appBundlePath, PlanStoreHarness::prefix) << c.name;
        EXPECT_TRUE(log.has(LogLevel::notice, "The time zone changes from Europe/Berlin to UTC.")) << c.name;
        const StoredState saved = storedStateFromJson(parseMessage(harness.readStateFile().value_or("{}")));
        EXPECT_EQ(saved.release, confirmed) << c.name;
        EXPECT_EQ(saved.appBundlePath, PlanStoreHarness::prefix) << c.name;
    }
}

TEST_F(PlanStoreTest, ARecoveryDuringAHardBlockKeepsTheInstallLockedAtEveryLook) {
    h.writeStateFile("{nope");
    h.start();
    BlockPlan copy;
    copy.blocks = {makeBlock(h.now.adding(-60), 3600, true, "Hard")};
    FakeFilterTransport::answer(*h.transport.lastCallOf(selectors::readPlanWithReply),
                                ipc::Json::array({messageText(toJson(copy, DateForm::number)), nullptr}));
    h.drain();
    ASSERT_EQ(h.store->damage(), std::nullopt);
    // The broken file names no prefix and no app command has come in yet. The install is locked
    // all the same, so the path to lock does not have to come from the recorded one.
    ASSERT_EQ(h.store->state().appBundlePath, std::nullopt);
    EXPECT_TRUE(h.flags.flagged(PlanStoreHarness::prefix + "/bin/kestrand"));

    // The flag cleared by hand is put back at the next look, with no
    // command from the app in between.
    h.flags.setFlag(PlanStoreHarness::prefix + "/bin", false);
    reevaluate();
    EXPECT_TRUE(h.flags.flagged(PlanStoreHarness::prefix + "/bin"));

    // When the block ends, the prefix is unlocked.
    h.now = h.now.adding(3600);
    // The block began 60 s before the start and lasts 3600 s, so the 3600 s added above put the
    // clock 60 s past its end.
    reevaluate();
    EXPECT_FALSE(h.flags.flagged(PlanStoreHarness::prefix + "/bin/kestrand"));
}

TEST_F(PlanStoreTest, ATakenBackPlanThatCannotBeSavedLeavesTheDamage) {
    // The state file's folder is a regular file: reading fails (not as a
    // missing file), and no save can succeed.
    fs::create_directories(h.stateFile().parent_path().parent_path());
    std::ofstream(h.stateFile().parent_path()) << "x";
    h.start();
    ASSERT_TRUE(h.store->damage().has_value());
    EXPECT_EQ(h.store->damage()->reason, PlanDamage::unreadableReason);
    FakeFilterTransport::answer(*h.transport.lastCallOf(selectors::readPlanWithReply),
                                ipc::Json::array({messageText(toJson(BlockPlan{}, DateForm::number)), nullptr}));
    h.drain();
    ASSERT_TRUE(h.store->damage().has_value());
    // The copy arrived and could be read, but the plan counts as taken back only once it is on
    // disk. The store stays damaged and the problem names the save.
    EXPECT_EQ(h.store->damage()->recoveryProblem, PlanDamage::cannotSaveProblem);
    EXPECT_EQ(log.at(LogLevel::error).back().rfind("The daemon cannot save the plan it took back: ", 0), 0u);
}

}  // namespace
}  // namespace kestrand

namespace kestrand {
namespace {

TEST(PlanStoreDeathTest, WorkOffThePlanQueueStopsTheProcessInEveryBuild) {
    // In this style the child process starts the test program anew and runs only this test up to
    // the call that should die. A plain fork is unreliable in a process that has other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    test::PlanStoreHarness h;
    h.start();
    // Returns the plan as it is, so the rule itself gives runCommand no reason to stop.
    const PlanRules::Rule keep = [](const BlockPlan& plan, Date, const Calendar&) { return plan; };
    const struct {
        const char* name;
        std::function<void()> call;
    } cases[] = {
        {"PlanStore::reevaluate", [&] { h.store->reevaluate(); }},
        {"PlanStore::runCommand", [&] { h.store->runCommand(keep, 0); }},
        {"PlanStore::makeReply", [&] { h.store->makeReply(std::nullopt); }},
        {"PlanStore::statusParts", [&] { h.store->statusParts(); }},
        {"PlanStore::changeRelease", [&] { h.store->changeRelease(HardLockRelease::Action::cancel); }},
        {"FilterLink::push", [&] { h.link.push(BlockPlan{}, 9); }},
        {"FilterLink::readPlan", [&] { h.link.readPlan([](FilterLink::ReadResult) {}); }},
    };
    for (const auto& c : cases) {
        // The call runs in a child process, so the harness here survives and the loop can go on.
        // The text is matched against what the child writes to standard error, and each entry
        // point has to name itself there.
        EXPECT_DEATH(c.call(), std::string(c.name) + " runs on the plan queue") << c.name;
    }
}

}  // namespace
}  // namespace kestrand
