/*
 * Checks the JSON exchanged with the network filter: a plan pushed with its revision, the reply to
 * a push, and an event for a blocked host. Values go through toJson and messageText and come back
 * through parseMessage or json::parse and the matching reader. Optional fields are left out when
 * absent and accept null on reading, while a wrong type gives DecodeError. Only the plan push
 * carries dates, so only its functions take a DateForm, the same one for writing and reading.
 */
#include <gtest/gtest.h>

#include <string>

#include "MessageFixtures.h"
#include "messages/FilterBlockEvent.h"
#include "messages/FilterPlanPush.h"
#include "messages/FilterPushReply.h"
#include "messages/MessageJson.h"

namespace kestrand {
namespace {

using nlohmann::json;
using test::samplePlan;
using test::tenOClock;

FilterPushReply readReply(const std::string& text) { return filterPushReplyFromJson(parseMessage(text)); }

TEST(FilterPushReply, RoundTripsAndLeavesAbsentFieldsOut) {
    // The ages used in these tests, such as 3.25 and 0.5, are exact in binary, so both the text
    // and the equality checks hold without a tolerance.
    const FilterPushReply full{12, "The plan is older.", FilterPushReply::Provider::running, 3.25};
    EXPECT_EQ(readReply(messageText(toJson(full))), full);

    const FilterPushReply bare{std::nullopt, std::nullopt, FilterPushReply::Provider::stopped, 0.5};
    EXPECT_EQ(messageText(toJson(bare)), R"({"provider":"stopped","processAge":0.5})");
    EXPECT_EQ(readReply(R"({"provider":"stopped","processAge":0.5})"), bare);

    // A plan taken but not saved: the report says why apart from any refusal.
    FilterPushReply unsaved{7, std::nullopt, FilterPushReply::Provider::running, 1.5};
    // Set on its own because the braces above fill only the first four fields. It is written last,
    // and refusal stays out of the text.
    unsaved.saveProblem = "No space left on device";
    EXPECT_EQ(messageText(toJson(unsaved)),
              R"({"heldRevision":7,"provider":"running","processAge":1.5,"saveProblem":"No space left on device"})");
    EXPECT_EQ(readReply(messageText(toJson(unsaved))), unsaved);
    EXPECT_EQ(readReply(R"({"provider":"running","processAge":1,"saveProblem":null})").saveProblem, std::nullopt);
    EXPECT_THROW(readReply(R"({"provider":"running","processAge":1,"saveProblem":5})"), DecodeError);
}

// Unlike the health word in a daemon snapshot, an unfamiliar provider has no fallback: "paused",
// "Running" and null are all refused. provider and processAge are required, while heldRevision and
// refusal may be null or missing. A heldRevision must be a whole JSON number, so 1.5 and "3" both
// fail.
TEST(FilterPushReply, ReadsTheProviderStrictly) {
    const struct {
        const char* text;
        bool reads;
    } cases[] = {
        {R"({"provider":"notStarted","processAge":1})", true},
        {R"({"provider":"running","processAge":1,"heldRevision":null,"refusal":null})", true},
        {R"({"provider":"paused","processAge":1})", false},
        {R"({"provider":"Running","processAge":1})", false},
        {R"({"provider":null,"processAge":1})", false},
        {R"({"processAge":1})", false},
        {R"({"provider":"running"})", false},
        {R"({"provider":"running","processAge":"1"})", false},
        {R"({"provider":"running","processAge":1,"heldRevision":1.5})", false},
        {R"({"provider":"running","processAge":1,"heldRevision":"3"})", false},
        {R"({"provider":"running","processAge":1,"refusal":7})", false},
        {R"(["running"])", false},
    };
    for (const auto& c : cases) {
        if (c.reads) {
            EXPECT_NO_THROW(readReply(c.text)) << c.text;
        } else {
            EXPECT_THROW(readReply(c.text), DecodeError) << c.text;
        }
    }
}

// Each step restores the copy from base before changing one field, so every inequality rests on
// that field alone. A new field needs its own step here, or leaving it out of the comparison would
// go unnoticed.
TEST(FilterPushReply, EqualityTakesAllFourFields) {
    const FilterPushReply base{1, std::nullopt, FilterPushReply::Provider::running, 2.0};
    auto other = base;
    other.heldRevision = 2;
    EXPECT_NE(base, other);
    other = base;
    other.refusal = "no";
    EXPECT_NE(base, other);
    other = base;
    other.provider = FilterPushReply::Provider::stopped;
    EXPECT_NE(base, other);
    other = base;
    other.processAge = 2.5;
    EXPECT_NE(base, other);
    other = base;
    other.saveProblem = "full";
    EXPECT_NE(base, other);
    EXPECT_EQ(base, FilterPushReply(base));
}

TEST(FilterPushReply, RevisionsUseTheWholeSigned64BitRange) {
    // The largest signed 64-bit value must survive exactly; a detour through double would round it
    // to 9223372036854775808. That next number still parses as an unsigned JSON integer, so the
    // reader itself has to refuse it rather than let it wrap to a negative revision.
    const auto reply = readReply(R"({"provider":"running","processAge":1,"heldRevision":9223372036854775807})");
    EXPECT_EQ(reply.heldRevision, INT64_MAX);
    EXPECT_THROW(readReply(R"({"provider":"running","processAge":1,"heldRevision":9223372036854775808})"),
                 DecodeError);
}

// The plan is not nested: its keys stand at the top level beside revision. An empty plan still
// writes both arrays, which matters because the reader insists on blocks.
TEST(FilterPlanPush, WritesThePlanKeysFirstThenTheRevision) {
    const FilterPlanPush push{5, BlockPlan{}};
    EXPECT_EQ(messageText(toJson(push, DateForm::number)), R"({"blocks":[],"schedules":[],"revision":5})");
}

// schedules and revision may be missing. Missing schedules read as an empty list, while a missing
// revision stays absent instead of becoming 0, and writing the push again leaves the key out.
TEST(FilterPlanPush, ReadsMissingLaterKeys) {
    const auto withoutSchedules =
        filterPlanPushFromJson(parseMessage(R"({"blocks":[],"revision":3})"), DateForm::number);
    EXPECT_EQ(withoutSchedules.revision, 3);
    EXPECT_TRUE(withoutSchedules.plan.schedules.empty());

    const auto withoutRevision =
        filterPlanPushFromJson(parseMessage(R"({"blocks":[],"schedules":[]})"), DateForm::number);
    EXPECT_FALSE(withoutRevision.revision);
    EXPECT_EQ(json::parse(messageText(toJson(withoutRevision, DateForm::number))).count("revision"), 0u);
}

// A push without blocks must fail rather than read as an empty plan, which would look like an
// order to block nothing.
TEST(FilterPlanPush, RefusesAPushWithoutBlocksOrWithABadRevision) {
    for (const char* text : {R"({"schedules":[],"revision":1})", R"({"blocks":[],"revision":"1"})",
                             R"({"blocks":[],"revision":2.5})", R"([])"}) {
        EXPECT_THROW(filterPlanPushFromJson(parseMessage(text), DateForm::number), DecodeError) << text;
    }
}

TEST(FilterPlanPush, KeepsFractionsAsReferenceSeconds) {
    const FilterPlanPush push{1, samplePlan()};
    const json written = json::parse(messageText(toJson(push, DateForm::number)));
    // The first sample block starts 0.75 seconds after tenOClock, so this shows that the fraction
    // is already in the JSON, before any reading.
    EXPECT_DOUBLE_EQ(written["blocks"][0]["start"].get<double>(), tenOClock + 0.75);
    EXPECT_EQ(filterPlanPushFromJson(written, DateForm::number), push);

    const auto viaText = filterPlanPushFromJson(json::parse(messageText(toJson(push, DateForm::iso8601))),
                                                DateForm::iso8601);
    // Only the plan is compared, cut to whole seconds, since the ISO form cannot carry the 0.75.
    EXPECT_EQ(viaText.plan, test::wholeSeconds(push.plan));
}

TEST(FilterBlockEvent, SourceIsOptional) {
    const FilterBlockEvent withSource{"example.com", "/usr/lib/chromium/chromium"};
    EXPECT_EQ(filterBlockEventFromJson(parseMessage(messageText(toJson(withSource)))), withSource);
    EXPECT_EQ(messageText(toJson(FilterBlockEvent{"example.com", std::nullopt})), R"({"host":"example.com"})");
    // A null sourceID reads like a missing one. The parentheses around the expected event keep its
    // comma from splitting the macro arguments.
    EXPECT_EQ(filterBlockEventFromJson(parseMessage(R"({"host":"a.example","sourceID":null})")),
              (FilterBlockEvent{"a.example", std::nullopt}));
    // host is required and must be text; sourceID may be absent, but a value of another type is
    // refused.
    for (const char* text : {R"({"sourceID":"x"})", R"({"host":1})", R"({"host":"a","sourceID":[]})"}) {
        EXPECT_THROW(filterBlockEventFromJson(parseMessage(text)), DecodeError) << text;
    }
}

}  // namespace
}  // namespace kestrand
