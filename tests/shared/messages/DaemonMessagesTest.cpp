/*
 * Checks how the daemon's messages turn into JSON text and back: status snapshots, command
 * replies, ping replies and damage reports. A round trip builds a value, passes it through toJson
 * and messageText, then feeds the text to parseMessage or json::parse and the matching reader.
 * Messages that carry dates take a DateForm, and writer and reader must be given the same one: the
 * number form returns an equal value, while the ISO 8601 form keeps whole seconds only. Tests of
 * key order compare raw text, because a parsed nlohmann::json object sorts its keys. Input that a
 * reader cannot accept has to end in DecodeError.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MessageFixtures.h"
#include "messages/DaemonCommandReply.h"
#include "messages/DaemonDamage.h"
#include "messages/DaemonPingReply.h"
#include "messages/DaemonStatusSnapshot.h"
#include "messages/FilterHealth.h"
#include "messages/MessageJson.h"

namespace kestrand {
namespace {

using nlohmann::json;
using test::sampleRelease;
using test::samplePlan;
using test::tenOClock;

// Leaves damage and saveProblem unset, so tests can use the same value to check absent keys.
DaemonStatusSnapshot fullSnapshot() {
    DaemonStatusSnapshot snapshot;
    snapshot.version = "0.1";
    snapshot.processID = 4242;
    snapshot.startedAt = Date{tenOClock - 60.0};
    snapshot.plan = samplePlan();
    snapshot.release = sampleRelease();
    // A snapshot starts out as unknown, so a different value here makes a lost filterHealth
    // visible in the round trip comparisons.
    snapshot.filterHealth = FilterHealth::behind;
    return snapshot;
}

// Parses and decodes in one call, so an EXPECT_THROW around it accepts a DecodeError from either
// step. The form must match the one the text was written with; callers with handwritten ISO dates
// rely on the default.
DaemonStatusSnapshot readSnapshot(const std::string& text, DateForm form = DateForm::iso8601) {
    return daemonStatusSnapshotFromJson(parseMessage(text), form);
}

// Whole-value equality is possible only in this form, since the sample plan holds fractions of a
// second that ISO text would lose.
TEST(DaemonStatusSnapshot, ReferenceSecondsKeepEveryFraction) {
    const auto snapshot = fullSnapshot();
    const auto text = messageText(toJson(snapshot, DateForm::number));
    EXPECT_EQ(readSnapshot(text, DateForm::number), snapshot);
}

TEST(DaemonStatusSnapshot, Iso8601DropsFractionsOfEveryNestedDate) {
    auto snapshot = fullSnapshot();
    // A fraction of 0.9 tells cutting off from rounding: 10:00:00.9 must be written as 10:00:00Z,
    // where rounding would give 10:00:01Z.
    snapshot.startedAt = Date{tenOClock + 0.9};
    const json written = json::parse(messageText(toJson(snapshot, DateForm::iso8601)));
    EXPECT_EQ(written["startedAt"], "2024-03-10T10:00:00Z");
    EXPECT_EQ(written["plan"]["blocks"][0]["start"], "2024-03-10T10:00:00Z");
    EXPECT_EQ(written["release"]["startedAt"], "2024-03-09T10:00:00Z");

    // The written text has already lost the fractions, so the expected values are built from whole
    // seconds: tenOClock without its 0.9, the plan passed through wholeSeconds, and a release
    // start exactly one day (86400 seconds) earlier.
    const auto read = daemonStatusSnapshotFromJson(written, DateForm::iso8601);
    EXPECT_EQ(read.startedAt, Date{tenOClock});
    EXPECT_EQ(read.plan, test::wholeSeconds(*snapshot.plan));
    EXPECT_EQ(read.release->startedAt, Date{tenOClock - 86400.0});
    EXPECT_EQ(read.release->confirmedDays, 2);
}

// Compares the exact text, which pins the key order as well. The unset plan, release and
// saveProblem produce no key at all, not even null, and neither does the absent second field
// inside damage. filterHealth is the exception: it is written even when it is unknown.
TEST(DaemonStatusSnapshot, WritesKeysInOrderAndLeavesAbsentOnesOut) {
    DaemonStatusSnapshot snapshot;
    snapshot.version = "0.1";
    snapshot.processID = 7;
    snapshot.startedAt = Date{tenOClock};
    snapshot.damage = DaemonDamage{"The background service cannot read its saved plan.", std::nullopt};
    EXPECT_EQ(messageText(toJson(snapshot, DateForm::iso8601)),
              R"({"version":"0.1","processID":7,"startedAt":"2024-03-10T10:00:00Z",)"
              R"("damage":{"reason":"The background service cannot read its saved plan."},)"
              R"("filterHealth":"unknown"})");
}

TEST(DaemonStatusSnapshot, CarriesASaveProblemOnlyWhileThereIsOne) {
    auto snapshot = fullSnapshot();
    EXPECT_EQ(json::parse(messageText(toJson(snapshot, DateForm::number))).count("saveProblem"), 0u);
    snapshot.saveProblem = "The background service cannot save the plan, so a restart would lose the latest changes.";
    // Kept as text because it serves twice: for the round trip, and as the valid base that is
    // spoiled below by changing one key.
    const std::string text = messageText(toJson(snapshot, DateForm::number));
    EXPECT_EQ(json::parse(text)["saveProblem"], *snapshot.saveProblem);
    EXPECT_EQ(readSnapshot(text, DateForm::number), snapshot);
    // A snapshot of an earlier build has no such key; a mistyped one fails.
    EXPECT_EQ(readSnapshot(messageText(toJson(fullSnapshot(), DateForm::number)), DateForm::number).saveProblem,
              std::nullopt);
    json wrong = json::parse(text);
    wrong["saveProblem"] = 3;
    EXPECT_THROW(daemonStatusSnapshotFromJson(wrong, DateForm::number), DecodeError);
}

// A missing key, null or an unfamiliar word reads as unknown, so a snapshot with a word this build
// does not know still decodes. Matching is case sensitive: "Enforcing" gives unknown. The leniency
// covers words only; a number under this key is refused, as the next test shows.
TEST(DaemonStatusSnapshot, ReadsTheHealthWordLeniently) {
    // Left without its closing brace on purpose; each tail below supplies it, with or without a
    // filterHealth key in front.
    const std::string head = R"({"version":"0.1","processID":1,"startedAt":"2024-03-10T10:00:00Z")";
    const struct {
        std::string tail;
        FilterHealth health;
    } cases[] = {
        {"}", FilterHealth::unknown},
        {R"(,"filterHealth":null})", FilterHealth::unknown},
        {R"(,"filterHealth":"paused"})", FilterHealth::unknown},
        {R"(,"filterHealth":"Enforcing"})", FilterHealth::unknown},
        {R"(,"filterHealth":"enforcing"})", FilterHealth::enforcing},
        {R"(,"filterHealth":"behind"})", FilterHealth::behind},
        {R"(,"filterHealth":"notFiltering"})", FilterHealth::notFiltering},
        {R"(,"filterHealth":"notReachable"})", FilterHealth::notReachable},
        {R"(,"filterHealth":"unknown"})", FilterHealth::unknown},
        {R"(,"filterHealth":"heldNotSaved"})", FilterHealth::heldNotSaved},
        {R"(,"filterHealth":"heldnotsaved"})", FilterHealth::unknown},
        {R"(,"filterHealth":"waitingForCopy"})", FilterHealth::waitingForCopy},
        {R"(,"filterHealth":"waitingforcopy"})", FilterHealth::unknown},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(readSnapshot(head + c.tail).filterHealth, c.health) << c.tail;
    }
}

// Covers text that holds no object, each required key left out in turn, and values of the wrong
// type or range. 2147483648 is one more than a signed 32-bit processID can hold, and a numeric
// startedAt fails because readSnapshot expects ISO text here. An optional part that is present
// must be valid too: a plan without blocks, a damage without its reason or a release with an
// unreadable date fails the whole snapshot.
TEST(DaemonStatusSnapshot, RefusesWhatIsRequiredOrMistyped) {
    const char* const bad[] = {
        "",
        "[]",
        "null",
        R"({"processID":1,"startedAt":"2024-03-10T10:00:00Z"})",
        R"({"version":"0.1","startedAt":"2024-03-10T10:00:00Z"})",
        R"({"version":"0.1","processID":1})",
        R"({"version":"0.1","processID":1,"startedAt":"2024-03-10T10:00:00Z","filterHealth":3})",
        R"({"version":"0.1","processID":2147483648,"startedAt":"2024-03-10T10:00:00Z"})",
        R"({"version":"0.1","processID":1.5,"startedAt":"2024-03-10T10:00:00Z"})",
        R"({"version":"0.1","processID":1,"startedAt":731757600})",
        R"({"version":"0.1","processID":1,"startedAt":"2024-03-10T10:00:00Z","plan":{"schedules":[]}})",
        R"({"version":"0.1","processID":1,"startedAt":"2024-03-10T10:00:00Z","damage":{}})",
        R"({"version":"0.1","processID":1,"startedAt":"2024-03-10T10:00:00Z","release":{"startedAt":"x"}})",
    };
    for (const char* text : bad) {
        EXPECT_THROW(readSnapshot(text), DecodeError) << text;
    }
}

// Null counts the same as a missing key for the optional parts, and the unfamiliar key "later" is
// ignored. The process ID is checked for type and range but not for sign, so -3 is read as it
// stands.
TEST(DaemonStatusSnapshot, ReadsNullOptionalsAsAbsent) {
    const auto snapshot = readSnapshot(
        R"({"version":"0.1","processID":-3,"startedAt":"2024-03-10T10:00:00Z",)"
        R"("plan":null,"release":null,"damage":null,"filterHealth":"enforcing","later":{"x":1}})");
    EXPECT_EQ(snapshot.processID, -3);
    EXPECT_FALSE(snapshot.plan);
    EXPECT_FALSE(snapshot.release);
    EXPECT_FALSE(snapshot.damage);
    EXPECT_EQ(snapshot.filterHealth, FilterHealth::enforcing);
}

TEST(FilterHealth, RawWordsAreExact) {
    for (auto health : {FilterHealth::enforcing, FilterHealth::behind, FilterHealth::notFiltering,
                        FilterHealth::notReachable, FilterHealth::unknown, FilterHealth::heldNotSaved,
                        FilterHealth::waitingForCopy}) {
        // filterHealthFromRaw returns an optional, so a word it does not recognise would compare
        // unequal here. Turning such words into unknown is left to the snapshot reader.
        EXPECT_EQ(filterHealthFromRaw(rawValue(health)), health);
    }
    // The loop would also pass if both directions shared the same misspelling, so these lines pin
    // the literal words that go into the JSON.
    EXPECT_EQ(rawValue(FilterHealth::heldNotSaved), "heldNotSaved");
    EXPECT_EQ(rawValue(FilterHealth::waitingForCopy), "waitingForCopy");
    EXPECT_EQ(rawValue(FilterHealth::notFiltering), "notFiltering");
    EXPECT_FALSE(filterHealthFromRaw("notfiltering"));
    EXPECT_FALSE(filterHealthFromRaw(""));
}

// With plan and release unset the object holds a single key, so the reader of the reply can tell a
// refusal without a plan from one that carries it.
TEST(DaemonCommandReply, DamagedRefusalHoldsOnlyTheRefusal) {
    DaemonCommandReply reply;
    reply.refusal = "The background service lost its saved plan, so it cannot take a change now.";
    EXPECT_EQ(messageText(toJson(reply, DateForm::iso8601)),
              R"({"refusal":"The background service lost its saved plan, so it cannot take a change now."})");
}

TEST(DaemonCommandReply, RoundTripsInBothDateForms) {
    DaemonCommandReply reply;
    reply.plan = samplePlan();
    reply.release = sampleRelease();
    reply.refusal = "This block runs already.";

    const auto viaNumbers =
        daemonCommandReplyFromJson(parseMessage(messageText(toJson(reply, DateForm::number))), DateForm::number);
    EXPECT_EQ(viaNumbers, reply);

    // The ISO text drops fractions, so only the plan cut to whole seconds can match. The release
    // is left out of this comparison.
    const auto viaText =
        daemonCommandReplyFromJson(parseMessage(messageText(toJson(reply, DateForm::iso8601))), DateForm::iso8601);
    EXPECT_EQ(viaText.plan, test::wholeSeconds(*reply.plan));
    EXPECT_EQ(viaText.refusal, reply.refusal);
}

TEST(DaemonCommandReply, EveryKeyIsOptionalButNotEveryType) {
    // An empty object is a valid reply equal to a default one. json::object() is needed because a
    // default json value is null, not an object.
    EXPECT_EQ(daemonCommandReplyFromJson(json::object(), DateForm::iso8601), DaemonCommandReply{});
    // The last text is a valid JSON string rather than an object, so it checks the outer type; the
    // others each put a wrong type under a known key.
    for (const char* text : {R"({"plan":[]})", R"({"refusal":false})", R"({"release":"x"})", R"("text")"}) {
        EXPECT_THROW(daemonCommandReplyFromJson(parseMessage(text), DateForm::iso8601), DecodeError) << text;
    }
}

TEST(DaemonPingReply, RoundTripsAndNeedsEveryKey) {
    const DaemonPingReply reply{"0.1", "8", 99, std::string(64, 'a')};
    const json written = json::parse(messageText(toJson(reply)));
    EXPECT_EQ(daemonPingReplyFromJson(written), reply);
    for (const char* key : {"version", "buildNumber", "processID", "executableFingerprint"}) {
        // Starts from a fresh copy in each pass, so exactly one key is missing and the failure can
        // be traced to it.
        json missing = written;
        missing.erase(key);
        EXPECT_THROW(daemonPingReplyFromJson(missing), DecodeError) << key;
    }
    json wide = written;
    // One below the smallest signed 32-bit value, -2147483648. The LL suffix keeps the literal
    // wide, so it is the reader that meets the range error.
    wide["processID"] = -2147483649LL;
    EXPECT_THROW(daemonPingReplyFromJson(wide), DecodeError);
}

TEST(DaemonDamage, ComparesBothFieldsAndLeavesAbsentProblemOut) {
    const DaemonDamage plain{"reason", std::nullopt};
    const DaemonDamage withProblem{"reason", "The network filter does not answer."};
    EXPECT_NE(plain, withProblem);
    // The extra parentheses keep the commas inside the braces from being taken as separators
    // between macro arguments.
    EXPECT_NE(withProblem, (DaemonDamage{"other", "The network filter does not answer."}));
    EXPECT_EQ(messageText(toJson(plain)), R"({"reason":"reason"})");
    EXPECT_EQ(daemonDamageFromJson(json::parse(messageText(toJson(withProblem)))), withProblem);
    EXPECT_THROW(daemonDamageFromJson(json::parse(R"({"recoveryProblem":"x"})")), DecodeError);
}

// By default nlohmann's dump throws on a string that is not valid UTF-8. messageText must instead
// replace the bad byte, here 0xFF, with U+FFFD, whose UTF-8 bytes are EF BF BD, so one odd host
// name cannot stop a message from being written.
TEST(MessageJson, RepairsInvalidUtf8InsteadOfFailing) {
    nlohmann::ordered_json value;
    value["host"] = std::string("bad\xff.example");
    const auto text = messageText(value);
    EXPECT_EQ(parseMessage(text)["host"], "bad\xEF\xBF\xBD.example");
}

}  // namespace
}  // namespace kestrand
