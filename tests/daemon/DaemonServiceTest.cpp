#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "DaemonLogCapture.h"
#include "PlanStoreSupport.h"
#include "daemon/DaemonService.h"
#include "daemon/FilterHealthJudge.h"
#include "daemon/PlanDamage.h"
#include "messages/DaemonCommandReply.h"
#include "messages/DaemonPingReply.h"
#include "messages/DaemonStatusSnapshot.h"
#include "messages/MessageJson.h"
#include "plan/PlanJson.h"

namespace kestrand {
namespace {

using test::DaemonLogCapture;
using test::makeBlock;
using test::PlanStoreHarness;

class DaemonServiceTest : public ::testing::Test {
protected:
    void SetUp() override { Calendar::setZoneSource([] { return std::string("UTC"); }); }
    void TearDown() override { Calendar::setZoneSource({}); }

    const DaemonService::Identity identity{"0.1", "8", 321, std::string(64, 'a'), Date{1000}};

    DaemonService& service() {
        if (!service_) {
            h.start();
            service_ = std::make_unique<DaemonService>(h.queue, *h.store, identity);
        }
        return *service_;
    }

    // Calls a handler and gives the one text of its "res" once the plan
    // queue has run; fails the test when it answers other than once. The
    // "res" is written beforehand, around the plan's kept text: it must be
    // what nlohmann writes for the array it holds.
    template <typename Call>
    std::string writtenAnswerOf(Call call) {
        int answers = 0;
        std::string res;
        call([&](ipc::WrittenValues r) {
            ++answers;
            res = r.text();
        });
        h.drain();
        EXPECT_EQ(answers, 1);
        const auto value = nlohmann::json::parse(res, nullptr, false);
        EXPECT_TRUE(value.is_array() && value.size() == 1 && value[0].is_string()) << res;
        if (!value.is_array() || value.empty() || !value[0].is_string()) return "";
        EXPECT_EQ(res, value.dump());
        return value[0].get<std::string>();
    }
    DaemonCommandReply commandReply(const std::string& text) {
        return daemonCommandReplyFromJson(parseMessage(text), DateForm::iso8601);
    }
    static ipc::Json arg(const std::string& text) { return ipc::Json::array({text}); }
    std::string blockText(const PlannedBlock& block) { return messageText(toJson(block, DateForm::number)); }
    DaemonCommandReply start(const PlannedBlock& block, std::int32_t pid = 0) {
        return commandReply(writtenAnswerOf([&](auto answer) { service().startBlockWithBlock(arg(blockText(block)), pid, lines, answer); }));
    }

    PlanStoreHarness h;
    DaemonLogCapture log;
    // Every line in full: the share of lines is the listener's, which these
    // rows do not run.
    const DaemonService::Lines lines = [](LogLevel level, std::string_view line) { Log("daemon").write(level, line); };
    std::unique_ptr<DaemonService> service_;
};

TEST_F(DaemonServiceTest, StartsABlockAndRepliesWithThePlanInIsoDates) {
    PlannedBlock block = makeBlock(h.now.adding(0.75), 3600);
    const auto reply = start(block);
    ASSERT_EQ(reply.refusal, std::nullopt);
    ASSERT_TRUE(reply.plan.has_value());
    ASSERT_EQ(reply.plan->blocks.size(), 1u);
    // The reply carries whole seconds; the store keeps the fraction.
    EXPECT_EQ(reply.plan->blocks[0].start, Date{std::floor(block.start.seconds)});
    EXPECT_EQ(h.store->state().plan.blocks[0].start, block.start);
    EXPECT_EQ(h.store->state().plan.blocks[0].hosts, block.hosts);
    EXPECT_TRUE(log.has(LogLevel::notice, "The daemon runs start block."));

    const auto again = start(block);
    EXPECT_EQ(again.refusal, PlanRules::alreadyRunning);
    EXPECT_TRUE(log.has(LogLevel::notice, "The daemon refuses start block: This block runs already."));
}

TEST_F(DaemonServiceTest, PastedHostsArriveAsTheyWereSent) {
    PlannedBlock block = makeBlock(h.now, 3600);
    block.hosts = {"a.example", "quote\".example", "back\\slash", "b\xC3\xBC" "cher.example", ""};
    ASSERT_EQ(start(block).refusal, std::nullopt);
    EXPECT_EQ(h.store->state().plan.blocks[0].hosts, block.hosts);
    PlannedSchedule schedule;
    schedule.id = Uuid::random();
    schedule.name = "Evenings";
    schedule.hosts = {"z.example", "\t"};
    const auto reply = commandReply(writtenAnswerOf([&](auto answer) {
        service().saveScheduleWithSchedule(arg(messageText(toJson(schedule))), 0, lines, answer);
    }));
    ASSERT_EQ(reply.refusal, std::nullopt);
    ASSERT_EQ(h.store->state().plan.schedules.size(), 1u);
    EXPECT_EQ(h.store->state().plan.schedules[0].hosts, schedule.hosts);
}

// A command waits in its account's line; by its turn its caller may have
// gone, or the service may have stopped taking commands. Either way it is
// dropped without running and without an answer.
TEST_F(DaemonServiceTest, ACommandWhoseCallerWentOrThatWaitsAtAStopIsDroppedUnrun) {
    int answers = 0;
    const DaemonService::WrittenAnswer answer = [&answers](ipc::WrittenValues) { ++answers; };
    bool present = true;
    const DaemonService::Caller caller{65534, [&present] { return present; }};
    const PlannedBlock gone = makeBlock(h.now, 3600);
    service().startBlockWithBlock(arg(blockText(gone)), 0, lines, answer, caller);
    present = false;
    h.drain();
    EXPECT_EQ(answers, 0);
    EXPECT_TRUE(h.store->state().plan.blocks.empty());
    EXPECT_TRUE(log.has(LogLevel::notice, "The daemon drops start block: its caller has gone."));

    present = true;
    for (int i = 0; i < 3; ++i) service().startBlockWithBlock(arg(blockText(makeBlock(h.now, 3600))), 0, lines, answer, caller);
    EXPECT_EQ(service().stopTaking(), 3u);
    service().startBlockWithBlock(arg(blockText(makeBlock(h.now, 3600))), 0, lines, answer, caller);
    EXPECT_TRUE(log.has(LogLevel::notice, "The daemon stops; it drops start block."));
    // A stopped service holds no connection's reading: nothing would wake it.
    EXPECT_FALSE(service().waitsForRoom(65534, [] {}));
    h.drain();
    EXPECT_EQ(answers, 0);
    EXPECT_TRUE(h.store->state().plan.blocks.empty());
}

TEST_F(DaemonServiceTest, UnreadableArgumentsAreRefusedWithTheCurrentPlan) {
    start(makeBlock(h.now, 3600));
    const BlockPlan plan = h.store->state().plan;
    struct Case {
        const char* name;
        std::function<void(DaemonService::WrittenAnswer)> call;
        std::string refusalStart;
        std::string logLine;  // at the error level; empty: checked by its start
    };
    auto& s = service();
    const std::vector<Case> cases = {
        {"no JSON", [&](auto a) { s.startBlockWithBlock(arg("not json"), 0, lines, a); }, "The message is not JSON", ""},
        {"a block without id", [&](auto a) { s.startBlockWithBlock(arg(R"({"name":"x"})"), 0, lines, a); },
         "id: missing required key", ""},
        {"a host that is no text",
         [&](auto a) {
             s.startBlockWithBlock(arg(R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","name":"x","hard":false,)"
                                       R"("start":0,"hosts":["a.com",5]})"),
                                   0, lines, a);
         },
         "hosts[1]: expected a string, found a number", ""},
        {"hosts that are no list",
         [&](auto a) {
             s.saveScheduleWithSchedule(arg(R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","name":"x","hard":false,)"
                                            R"("isOn":true,"times":{"days":[],"ranges":[]},"hosts":"a.com"})"),
                                        0, lines, a);
         },
         "hosts: expected an array, found a string", ""},
        {"no argument", [&](auto a) { s.saveScheduleWithSchedule(ipc::Json::array(), 0, lines, a); },
         "The command carries no JSON text.", ""},
        {"lists that are no array", [&](auto a) { s.changeListsWithLists(arg(R"({"id":1})"), 0, lines, a); },
         "The lists are not a JSON array.", ""},
        {"an id that is no UUID", [&](auto a) { s.stopBlockWithId(arg("abc"), 0, lines, a); }, DaemonService::unknownID,
         "The daemon cannot read the ID abc."},
        {"an id of another type", [&](auto a) { s.deleteScheduleWithId(ipc::Json::array({12}), 0, lines, a); },
         DaemonService::unknownID, "The daemon cannot read the ID 12."},
        {"a release word in capitals", [&](auto a) { s.changeReleaseWithAction(arg("Confirm"), lines, a); },
         DaemonService::unknownAction, "The daemon does not know the release action Confirm."},
    };
    for (const auto& c : cases) {
        log.clear();
        const auto reply = commandReply(writtenAnswerOf(c.call));
        ASSERT_TRUE(reply.refusal.has_value()) << c.name;
        EXPECT_EQ(reply.refusal->rfind(c.refusalStart, 0), 0u) << c.name << ": " << *reply.refusal;
        EXPECT_EQ(reply.plan, plan) << c.name;
        ASSERT_EQ(log.at(LogLevel::error).size(), 1u) << c.name;
        if (c.logLine.empty()) {
            EXPECT_EQ(log.at(LogLevel::error)[0], "The daemon cannot read a command: " + *reply.refusal) << c.name;
        } else {
            EXPECT_EQ(log.at(LogLevel::error)[0], c.logLine) << c.name;
        }
        // Refused before it ran: no line that the daemon runs or refuses it.
        EXPECT_TRUE(log.at(LogLevel::notice).empty()) << c.name;
    }
    EXPECT_EQ(h.store->state().plan, plan);
}

TEST_F(DaemonServiceTest, IdsAreReadInEitherCase) {
    const PlannedBlock block = makeBlock(h.now, 3600);
    start(block);
    std::string lower = block.id.text();
    for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    const auto reply = commandReply(writtenAnswerOf([&](auto a) { service().stopBlockWithId(arg(lower), 0, lines, a); }));
    EXPECT_EQ(reply.refusal, std::nullopt);
    EXPECT_TRUE(reply.plan->blocks.empty());
    EXPECT_TRUE(log.has(LogLevel::notice, "The daemon runs stop block."));
}

TEST_F(DaemonServiceTest, ReleaseActionsAreLoggedUnderTheirWord) {
    const auto reply = commandReply(writtenAnswerOf([&](auto a) { service().changeReleaseWithAction(arg("cancel"), lines, a); }));
    EXPECT_EQ(reply.refusal, std::nullopt);
    EXPECT_TRUE(log.has(LogLevel::notice, "The daemon runs release cancel."));
    const auto refused = commandReply(writtenAnswerOf([&](auto a) { service().changeReleaseWithAction(arg("confirm"), lines, a); }));
    EXPECT_EQ(refused.refusal, "No request is open.");
    EXPECT_TRUE(log.has(LogLevel::notice, "The daemon refuses release confirm: No request is open."));
}

TEST_F(DaemonServiceTest, PingNamesTheBuildWithoutThePlanQueue) {
    std::string text;
    service().pingWithReply(lines, [&](ipc::Json res) { text = res.at(0).get<std::string>(); });
    EXPECT_EQ(daemonPingReplyFromJson(parseMessage(text)), (DaemonPingReply{"0.1", "8", 321, std::string(64, 'a')}));
    EXPECT_TRUE(log.has(LogLevel::notice, "Ping: build 8, PID 321."));
}

TEST_F(DaemonServiceTest, StatusCarriesThePlanAndTheFiltersHealth) {
    start(makeBlock(h.now, 3600));
    h.answerPushes();
    const auto text = writtenAnswerOf([&](auto a) { service().readStatusWithReply(lines, a); });
    const auto snapshot = daemonStatusSnapshotFromJson(parseMessage(text), DateForm::iso8601);
    EXPECT_EQ(snapshot.version, "0.1");
    EXPECT_EQ(snapshot.processID, 321);
    EXPECT_EQ(snapshot.startedAt, Date{1000});
    EXPECT_EQ(snapshot.plan, h.store->state().plan);
    EXPECT_EQ(snapshot.damage, std::nullopt);
    EXPECT_EQ(snapshot.filterHealth, FilterHealth::enforcing);
}

// The plan's text is escaped once per plan and the status around it on
// each read: text that needs escaping on either side, a changed plan and a
// status with something after the plan (a save problem) must still read
// back as nlohmann writes and reads it.
TEST_F(DaemonServiceTest, StatusWithTextToEscapeIsTheSnapshotNlohmannWrites) {
    struct Case {
        std::string name;
        std::vector<std::string> hosts;
    };
    const std::vector<Case> cases{
        {"Plain", {"example.com"}},
        {"Quote \" back\\slash", {"a.example", "b.example"}},
        {"Tab\tline\nbell\x07", {"c.example"}},
        {"Caf\xc3\xa9 \xe2\x9c\x93 \xf0\x9f\x93\x9a", {"d.example"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlannedBlock block = makeBlock(h.now, 3600, false, c.name);
        block.hosts = c.hosts;
        start(block);
        h.answerPushes();
        const auto text = writtenAnswerOf([&](auto a) { service().readStatusWithReply(lines, a); });
        const auto snapshot = daemonStatusSnapshotFromJson(parseMessage(text), DateForm::iso8601);
        EXPECT_EQ(snapshot.plan, h.store->state().plan);
        EXPECT_EQ(text, messageText(toJson(DaemonStatusSnapshot{"0.1", 321, Date{1000}, h.store->state().plan,
                                                                h.store->state().release, std::nullopt,
                                                                FilterHealth::enforcing, std::nullopt},
                                           DateForm::iso8601)));
    }
}

// A command whose work holds the plan queue (here the app blocker, stalled
// until the test lets it go) does not hold a status read: the status is
// answered at once from the snapshot, with the plan as it was. The
// command's reply goes out only once the status says what the reply says.
TEST_F(DaemonServiceTest, StatusIsServedWhileACommandHoldsThePlanQueue) {
    service();
    const PlannedBlock block = makeBlock(h.now, 3600);
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    bool stalled = false;
    h.whileEnforcing = [&](const BlockPlan& plan) {
        if (stalled || plan.blocks.empty()) return;
        stalled = true;
        entered.set_value();
        released.wait();
    };
    std::optional<BlockPlan> replied;
    std::optional<BlockPlan> statusAfterReply;
    service().startBlockWithBlock(arg(blockText(block)), 0, lines, [&](ipc::WrittenValues res) {
        replied = commandReply(nlohmann::json::parse(res.text()).at(0).get<std::string>()).plan;
        service().readStatusWithReply(lines, [&](ipc::WrittenValues status) {
            statusAfterReply = daemonStatusSnapshotFromJson(
                                   parseMessage(nlohmann::json::parse(status.text()).at(0).get<std::string>()),
                                   DateForm::iso8601)
                                   .plan;
        });
    });
    std::thread planQueue([&] { h.drain(); });
    entered.get_future().wait();

    int answers = 0;
    std::string text;
    service().readStatusWithReply(lines, [&](ipc::WrittenValues res) {
        ++answers;
        text = nlohmann::json::parse(res.text()).at(0).get<std::string>();
    });
    const bool answeredWhileHeld = answers == 1;
    release.set_value();
    planQueue.join();

    ASSERT_TRUE(answeredWhileHeld);
    EXPECT_EQ(daemonStatusSnapshotFromJson(parseMessage(text), DateForm::iso8601).plan, BlockPlan{});
    ASSERT_TRUE(replied);
    ASSERT_EQ(replied->blocks.size(), 1u);
    EXPECT_EQ(replied->blocks[0].id, block.id);
    EXPECT_EQ(statusAfterReply, replied);
}

// Saved but not yet taken by the filter: the status says so, not unknown,
// until the filter takes the plan, or the grace time runs out on a filter
// that does not answer.
TEST_F(DaemonServiceTest, StatusSaysWhenThePlanWaitsForTheFilter) {
    const auto health = [&] {
        const auto text = writtenAnswerOf([&](auto a) { service().readStatusWithReply(lines, a); });
        return daemonStatusSnapshotFromJson(parseMessage(text), DateForm::iso8601).filterHealth;
    };
    h.answersCopyAtStart = false;
    EXPECT_EQ(health(), FilterHealth::waitingForCopy);
    // A block while the filter's copy is still awaited is saved, not pushed.
    start(makeBlock(h.now, 3600, true));
    EXPECT_TRUE(h.pushedRevisions().empty());
    EXPECT_EQ(health(), FilterHealth::waitingForCopy);
    h.now = h.now.adding(44);
    EXPECT_EQ(health(), FilterHealth::waitingForCopy);

    FakeFilterTransport::answer(*h.transport.lastCallOf(selectors::readPlanWithReply),
                                ipc::Json::array({nullptr, nullptr}));
    h.drain();
    ASSERT_EQ(h.pushedRevisions().size(), 1u);
    EXPECT_EQ(health(), FilterHealth::waitingForCopy);
    h.answerPushes();
    EXPECT_EQ(health(), FilterHealth::enforcing);

    // The next change waits again; past the grace time without an answer
    // the filter is behind: it holds the older plan.
    start(makeBlock(h.now, 600));
    EXPECT_EQ(health(), FilterHealth::waitingForCopy);
    h.now = h.now.adding(FilterHealthJudge::graceTime);
    EXPECT_EQ(health(), FilterHealth::behind);
}

// An account sends accepted commands in a loop (a block started and
// stopped, one command each 100 ms for two minutes) while the filter takes
// a push a second. The pushes do not pile up on the filter: one is on its
// way at a time, and the one after an answer carries the latest plan. A
// filter that answers is never read as not reachable.
TEST_F(DaemonServiceTest, AFloodOfCommandsLeavesTheFilterReachableAndItsPushesCoalesced) {
    const auto health = [&] {
        const auto text = writtenAnswerOf([&](auto a) { service().readStatusWithReply(lines, a); });
        return daemonStatusSnapshotFromJson(parseMessage(text), DateForm::iso8601).filterHealth;
    };
    const auto unanswered = [&] {
        std::vector<std::shared_ptr<test::FakeFilterTransport::Call>> open;
        for (const auto& call : h.transport.callsOf(selectors::updateWithPlan)) {
            if (!call->answered) open.push_back(call);
        }
        return open;
    };
    service();
    h.answerPushes();
    ASSERT_EQ(health(), FilterHealth::enforcing);
    const PlannedBlock block = makeBlock(h.now, 36000);
    std::size_t answers = 0;
    for (int tick = 1; tick <= 1200; ++tick) {
        h.now = h.now.adding(0.1);
        if (tick % 2 == 1) {
            ASSERT_EQ(start(block, 7).refusal, std::nullopt);
        } else {
            const auto reply = commandReply(writtenAnswerOf(
                [&](auto a) { service().stopBlockWithId(arg(block.id.text()), 7, lines, a); }));
            ASSERT_EQ(reply.refusal, std::nullopt);
        }
        ASSERT_LE(unanswered().size(), 1u) << "tick " << tick;
        if (tick % 10 == 0 && !unanswered().empty()) {
            // The push on its way is the last one sent.
            const FilterPushReply reply{h.pushedRevisions().back(), std::nullopt, FilterPushReply::Provider::running,
                                        60};
            test::FakeFilterTransport::answer(*unanswered().front(), ipc::Json::array({true, messageText(toJson(reply))}));
            h.drain();
            ++answers;
        }
        ASSERT_NE(health(), FilterHealth::notReachable) << "tick " << tick;
    }
    EXPECT_FALSE(log.has(LogLevel::notice, "The filter gives no reply to a push of the plan."));
    // 1,200 commands: a push for each answer, and the one on its way.
    EXPECT_LE(h.pushedRevisions().size(), answers + 2);
    EXPECT_GE(answers, 100u);
    // Once the commands stop, the filter takes the latest plan.
    h.answerPushes();
    EXPECT_EQ(health(), FilterHealth::enforcing);
}

TEST_F(DaemonServiceTest, WhileDamagedRepliesHoldOnlyTheRefusal) {
    h.writeStateFile("[]");
    const auto text = writtenAnswerOf([&](auto a) { service().startBlockWithBlock(arg(blockText(makeBlock(h.now, 60))), 0, lines, a); });
    EXPECT_EQ(text, messageText(nlohmann::ordered_json{{"refusal", PlanDamage::refusal}}));
    EXPECT_TRUE(log.has(LogLevel::notice, "The daemon refuses start block: " + PlanDamage::refusal));
    const auto unreadable = commandReply(writtenAnswerOf([&](auto a) { service().stopBlockWithId(arg("abc"), 0, lines, a); }));
    EXPECT_EQ(unreadable, (DaemonCommandReply{std::nullopt, std::nullopt, DaemonService::unknownID}));

    const auto status = parseMessage(writtenAnswerOf([&](auto a) { service().readStatusWithReply(lines, a); }));
    EXPECT_FALSE(status.contains("plan"));
    EXPECT_FALSE(status.contains("release"));
    EXPECT_EQ(status.at("filterHealth"), "unknown");
    EXPECT_EQ(status.at("damage").at("reason"), PlanDamage::unreadableReason);
}

}  // namespace
}  // namespace kestrand
