/*
 * Checks that the functions that write a message straight to text give the same characters as
 * building its JSON value and printing that with messageText(). Replies, status snapshots and
 * filter pushes go through both routes, with the JSON route as the reference, so no expected text
 * is spelled out. The last test turns to reading and compares two ways of handing over a parsed
 * push, for good input and for broken input.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "MessageFixtures.h"
#include "messages/DaemonCommandReply.h"
#include "messages/DaemonStatusSnapshot.h"
#include "messages/FilterPlanPush.h"
#include "messages/MessageJson.h"
#include "plan/PlanText.h"

namespace kestrand {
namespace {

using test::sampleRelease;

// A plan with text that needs every kind of care: quotes, backslashes,
// control characters, non-ASCII letters, bytes that are not UTF-8, and
// empty lists.
BlockPlan oddPlan() {
    BlockPlan plan = test::samplePlan();
    plan.blocks[0].name = "\"Quiet\" \\ hours\n\x02";
    // The first literal is split after \xBC because a hex escape takes in every hex digit that
    // follows, and the c of "cher" is one.
    plan.blocks[0].hosts = {"b\xC3\xBC" "cher.example", "\xFF.example", "", "tab\t.example"};
    plan.blocks[0].apps.clear();
    plan.schedules[0].name = "Sp\xC3\xA4t \xF0\x9F\x8C\x99";
    plan.schedules[0].times.days.clear();
    return plan;
}

// The same with valid text only, as a peer's JSON brings it.
BlockPlan oddPlanForReading() {
    BlockPlan plan = oddPlan();
    // Index 1 is the \xFF entry of oddPlan(), so the order of hosts there matters here. U+00FF in
    // valid UTF-8 takes its place.
    plan.blocks[0].hosts[1] = "\xC3\xBF.example";
    return plan;
}

TEST(MessageText, RepliesAreWrittenAsTheirJsonForm) {
    // BlockPlan{} and std::nullopt are different cases: a plan without entries, and no plan.
    const std::vector<DaemonCommandReply> replies = {
        DaemonCommandReply{},
        DaemonCommandReply{oddPlan(), sampleRelease(), std::nullopt},
        DaemonCommandReply{BlockPlan{}, std::nullopt, "This block runs already."},
        DaemonCommandReply{std::nullopt, std::nullopt, "Refused \"here\" \\ \x01"},
    };
    for (const DateForm form : {DateForm::iso8601, DateForm::number}) {
        for (std::size_t i = 0; i < replies.size(); ++i) {
            EXPECT_EQ(daemonCommandReplyText(replies[i], form), messageText(toJson(replies[i], form))) << i;
        }
    }
}

TEST(MessageText, StatusIsWrittenAsItsJsonForm) {
    const Date started{test::tenOClock + 0.5};
    // The second save problem ends in \xE2\x82, the start of a three-byte character, so both
    // routes meet the end of the text inside a character.
    const std::vector<DaemonStatusSnapshot> snapshots = {
        DaemonStatusSnapshot{"0.1", 42, started, oddPlan(), sampleRelease(), std::nullopt, FilterHealth::enforcing,
                             DaemonStatusSnapshot{}.saveProblem},
        DaemonStatusSnapshot{"0.1 \"beta\"", -1, started, std::nullopt, std::nullopt,
                             DaemonDamage{"The file is \"broken\".", "No copy\n"}, FilterHealth::unknown,
                             "Cannot save \xE2\x82"},
        DaemonStatusSnapshot{"", 0, Date{}, BlockPlan{}, std::nullopt, std::nullopt, FilterHealth::notReachable,
                             std::nullopt},
    };
    for (const DateForm form : {DateForm::iso8601, DateForm::number}) {
        for (std::size_t i = 0; i < snapshots.size(); ++i) {
            EXPECT_EQ(daemonStatusSnapshotText(snapshots[i], form), messageText(toJson(snapshots[i], form))) << i;
        }
    }
}

TEST(MessageText, PushIsThePlanTextWithItsRevision) {
    // The lowest revision is a subtraction because 9223372036854775808 alone does not fit a signed
    // 64-bit literal.
    for (const auto& push : {FilterPlanPush{7, oddPlan()}, FilterPlanPush{std::nullopt, oddPlan()},
                             FilterPlanPush{-9223372036854775807 - 1, BlockPlan{}}}) {
        // The plan is already text when the revision joins it, so its date form is settled in
        // planText() and must match the one given to toJson().
        EXPECT_EQ(filterPlanPushText(planText(push.plan, DateForm::number), push.revision),
                  messageText(toJson(push, DateForm::number)));
    }
}

}  // namespace
}  // namespace kestrand

namespace kestrand {
namespace {

TEST(MessageText, APushReadOnceIsReadAsAnyPush) {
    const nlohmann::json push = nlohmann::json::parse(messageText(toJson(FilterPlanPush{12, oddPlanForReading()},
                                                                          DateForm::number)));
    // The temporary copy may be used up by the reader, the const push may not; both must give the
    // same result.
    EXPECT_EQ(filterPlanPushFromJson(nlohmann::json(push), DateForm::number),
              filterPlanPushFromJson(push, DateForm::number));
    EXPECT_EQ(filterPlanPushFromJson(nlohmann::json(push), DateForm::number).revision, 12);
    nlohmann::json broken = push;
    // With two faults present, both ways of reading must report the one in blocks, not the one in
    // revision.
    broken["revision"] = 1.5;
    broken["blocks"][0]["hosts"][0] = true;
    for (const auto& read : {std::function<void()>([&] { (void)filterPlanPushFromJson(broken, DateForm::number); }),
                             std::function<void()>([&] { (void)filterPlanPushFromJson(nlohmann::json(broken), DateForm::number); })}) {
        try {
            read();
            ADD_FAILURE() << "a broken push is read";
        } catch (const DecodeError& e) {
            EXPECT_STREQ(e.what(), "blocks[0].hosts[0]: expected a string, found a Boolean");
        }
    }
}

}  // namespace
}  // namespace kestrand
