/*
 * Calls the filter's service directly, without a socket, and checks what it answers to pushes and
 * reads, what it logs and what reaches the rule cache. The caller is an optional peer, and only
 * one with uid 0 gets past the check; the function that takes the log lines is handed in with each
 * call. For the push reply the service asks the fixture's lambda, which reads the cache's revision
 * at that moment, so an answer names the revision held once the push was dealt with.
 */
#include "filter/FilterService.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "messages/FilterPlanPush.h"
#include "messages/MessageJson.h"
#include "plan/PlanJson.h"
#include "tests/filter/LogCapture.h"
#include "tests/filter/PlanSupport.h"
#include "tests/filter/TempDirectory.h"

namespace kestrand {
namespace {

using Provider = FilterPushReply::Provider;

ipc::PeerInfo peer(uid_t uid) {
    ipc::PeerInfo info;
    info.pid = 4242;
    info.uid = uid;
    return info;
}

// Dates are written as numbers, and a plan read back has to be decoded in the same form to compare
// equal.
std::string pushText(const BlockPlan& plan, std::optional<std::int64_t> revision) {
    return messageText(toJson(FilterPlanPush{revision, plan}, DateForm::number));
}

class FilterServiceTest : public testing::Test {
protected:
    // Only for answers to root: the refusal of another account is a plain sentence, not JSON.
    // EXPECT does not leave the helper, so value_or() keeps it from reading an empty optional
    // after the failure is recorded.
    FilterPushReply replyOf(const FilterService::UpdateReply& reply) {
        EXPECT_TRUE(reply.text.has_value());
        return filterPushReplyFromJson(parseMessage(reply.text.value_or("")));
    }

    test::LogCapture logs;
    test::TempDirectory temp;
    RuleCache cache{temp.path() / "filter"};
    // A fixed reading instead of the current time, so no result depends on when the test runs.
    ClockReading now = test::clockAt(test::mondayMorning);
    // Running and 2.5 are constants that come back in the replies, which lets a test compare a
    // whole FilterPushReply. The revision is read from the cache on each call.
    FilterService service{cache, [this](std::optional<std::string> refusal) {
                              return FilterPushReply{cache.revision(), std::move(refusal), Provider::running, 2.5};
                          }};
    BlockPlan plan = test::planBlocking({"a.example"});
    // As the listener does, less the account's share: to the log.
    Log callLog{"filter"};
    FilterService::Lines lines = [this](LogLevel level, std::string_view line) { callLog.write(level, line); };
};

TEST_F(FilterServiceTest, OnlyRootChangesThePlan) {
    // A caller that is not known is treated like one that is not root: same refusal, same log
    // line, which makes the two lines counted below.
    for (auto caller : {std::optional<ipc::PeerInfo>(peer(1000)), std::optional<ipc::PeerInfo>()}) {
        auto reply = service.updateWithPlan(caller, pushText(plan, 1), now, lines);
        EXPECT_EQ(reply, (FilterService::UpdateReply{false, "Only the Kestrand daemon can change the plan."}));
    }
    EXPECT_EQ(logs.count(LogLevel::error, "A client that is not root tries to change the plan."), 2);
    EXPECT_EQ(cache.revision(), std::nullopt);
    EXPECT_FALSE(cache.holdsCopy());
}

TEST_F(FilterServiceTest, RootPushIsTakenAndAnswered) {
    auto reply = service.updateWithPlan(peer(0), pushText(plan, 3), now, lines);
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(replyOf(reply), (FilterPushReply{3, std::nullopt, Provider::running, 2.5}));
    EXPECT_EQ(cache.planCopy(), plan);
}

TEST_F(FilterServiceTest, UndecodablePushIsRefusedWithTheHeldRevision) {
    // Valid JSON, but without a plan, so it is the decoding that fails. Nothing was held before,
    // so the reply names no revision, not even the 1 that the text carries.
    auto first = service.updateWithPlan(peer(0), "{\"revision\": 1}", now, lines);
    EXPECT_FALSE(first.ok);
    auto firstReply = replyOf(first);
    EXPECT_EQ(firstReply.heldRevision, std::nullopt);
    ASSERT_TRUE(firstReply.refusal.has_value());
    EXPECT_FALSE(firstReply.refusal->empty());
    EXPECT_TRUE(logs.containsPrefix(LogLevel::error, "The filter cannot take the plan: "));

    // With a plan held, each refusal below names revision 4, the one in force, and not the 9 that
    // one of the bad texts carries.
    ASSERT_TRUE(service.updateWithPlan(peer(0), pushText(plan, 4), now, lines).ok);
    for (const std::string bad : {"", "not json", "[1,2]", "{\"blocks\": 5, \"revision\": 9}", "\xC3\x28"}) {
        auto reply = service.updateWithPlan(peer(0), bad, now, lines);
        EXPECT_FALSE(reply.ok) << bad;
        EXPECT_EQ(replyOf(reply).heldRevision, 4) << bad;
    }
    EXPECT_EQ(cache.planCopy(), plan);
}

TEST_F(FilterServiceTest, AFailedSaveIsTakenAndEnforcedAndSaidApart) {
    // Puts a plain file at the path the cache was given as its folder, so saving fails although
    // the plan is good. The braces end the stream's life, so the file is written and closed before
    // the push.
    std::filesystem::create_directories(temp.path());
    { std::ofstream(temp.path() / "filter") << "in the way"; }
    auto reply = service.updateWithPlan(peer(0), pushText(plan, 5), now, lines);
    // A failed save is no refusal: the push counts as taken, revision 5 is held and its rules
    // apply. The trouble is told in saveProblem alone, so the daemon can tell a plan that is not
    // on disk from one that was not taken.
    EXPECT_TRUE(reply.ok);
    auto answer = replyOf(reply);
    EXPECT_EQ(answer.heldRevision, 5);
    EXPECT_EQ(answer.refusal, std::nullopt);
    ASSERT_TRUE(answer.saveProblem.has_value());
    EXPECT_FALSE(answer.saveProblem->empty());
    EXPECT_TRUE(logs.containsPrefix(LogLevel::error, "The filter cannot save the plan: "));
    EXPECT_TRUE(cache.blocked(now)->matchingDomain("a.example"));

    // Room again: the same plan pushed again is saved, and the report says
    // nothing more of it.
    std::filesystem::remove(temp.path() / "filter");
    // An unchanged push has to try the save again, or the plan would stay off the disk. Comparing
    // the whole reply also shows that saveProblem is empty now.
    auto again = service.updateWithPlan(peer(0), pushText(plan, 5), now, lines);
    EXPECT_TRUE(again.ok);
    EXPECT_EQ(replyOf(again), (FilterPushReply{5, std::nullopt, Provider::running, 2.5}));
    EXPECT_TRUE(std::filesystem::exists(cache.file()));
}

TEST_F(FilterServiceTest, OnlyRootReadsThePlan) {
    // With a copy held, the refusals below can only be about the caller and not about a missing
    // plan.
    ASSERT_TRUE(service.updateWithPlan(peer(0), pushText(plan, 1), now, lines).ok);
    for (auto caller : {std::optional<ipc::PeerInfo>(peer(1000)), std::optional<ipc::PeerInfo>()})
        EXPECT_EQ(service.readPlan(caller, lines),
                  (FilterService::ReadReply{std::nullopt, "Only the Kestrand daemon can read the plan."}));
    EXPECT_EQ(logs.count(LogLevel::error, "A client that is not root tries to read the plan."), 2);

    auto read = service.readPlan(peer(0), lines);
    ASSERT_TRUE(read.data.has_value());
    EXPECT_EQ(read.error, std::nullopt);
    EXPECT_EQ(blockPlanFromJson(parseMessage(*read.data), DateForm::number), plan);
}

TEST_F(FilterServiceTest, ReadWithoutACopySaysSo) {
    // Root passes the check and then finds nothing. The text differs from the refusal for other
    // accounts, so the caller can tell the two apart.
    EXPECT_EQ(service.readPlan(peer(0), lines),
              (FilterService::ReadReply{std::nullopt, "The network filter has no copy of the plan."}));
}

TEST_F(FilterServiceTest, EveryLineOfACallGoesThroughTheCallsLines) {
    // Written through the call's lines alone, never straight to the log:
    // the listener holds them to the caller's account's share.
    std::filesystem::create_directories(temp.path());
    { std::ofstream(temp.path() / "filter") << "in the way"; }
    // A call that is expected to leave one line. It takes the lines function as a parameter, so
    // the loop can hand in one that collects instead of the fixture's, which writes to the log.
    struct Row {
        const char* name;
        std::function<void(const FilterService::Lines&)> call;
        std::string line;  // its start
    };
    // The rows run in this order on one service and one cache. The last is a push that is taken,
    // because only then does the file in the way matter: the plan is held, but its save fails.
    const std::vector<Row> rows = {
        {"push of another account", [&](const auto& l) { service.updateWithPlan(peer(65534), pushText(plan, 1), now, l); },
         "A client that is not root tries to change the plan."},
        {"read of another account", [&](const auto& l) { service.readPlan(peer(65534), l); },
         "A client that is not root tries to read the plan."},
        {"read without a caller", [&](const auto& l) { service.readPlan(std::nullopt, l); },
         "A client that is not root tries to read the plan."},
        {"undecodable push", [&](const auto& l) { service.updateWithPlan(peer(0), "not json", now, l); },
         "The filter cannot take the plan: "},
        {"push that cannot be saved", [&](const auto& l) { service.updateWithPlan(peer(0), pushText(plan, 2), now, l); },
         "The filter cannot save the plan: "},
    };
    for (const auto& row : rows) {
        std::vector<std::pair<LogLevel, std::string>> written;
        // Compared after the call: an equal count means that nothing went to the log around the
        // function handed in.
        const auto before = logs.records().size();
        row.call([&](LogLevel level, std::string_view line) { written.emplace_back(level, std::string(line)); });
        // Has to be an ASSERT, as the checks after it read written[0].
        ASSERT_EQ(written.size(), 1u) << row.name;
        EXPECT_EQ(written[0].first, LogLevel::error) << row.name;
        EXPECT_EQ(written[0].second.rfind(row.line, 0), 0u) << row.name << ": " << written[0].second;
        EXPECT_EQ(logs.records().size(), before) << row.name << ": written to the log past the call's lines";
    }
}

}  // namespace
}  // namespace kestrand
