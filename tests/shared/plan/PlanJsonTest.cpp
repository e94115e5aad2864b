/*
 * Checks the conversion between JSON and the plan records: blocks, schedules, lists and weekly
 * times. Small builders supply complete JSON values; a test alters one copy, decodes it and looks
 * at the record or at the error text. Required keys, optional keys and wrong types are covered by
 * a table, and errors must name the path to the value at fault. Other tests write records back and
 * compare the exact text, in both date forms where a record holds dates.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>

#include "plan/PlanJson.h"

using namespace kestrand;
using Json = nlohmann::json;

namespace {

// These ids are in upper case, the form in which they are written out. The block below spells the
// same ids in lower case, so decoding and encoding it also shows that case does not matter on
// input.
const char* const blockId = "0F8FAD5B-D9CB-469F-A165-70867728950E";
const char* const listId = "7C9E6679-7425-40DE-944B-E07FC1F90AE7";
const char* const scheduleId = "A1B2C3D4-0000-4000-8000-00000000000F";

// Holds every key of a block, the optional ones included, so that a test can remove or damage any
// of them. A new value is returned on each call, and changes made by one test do not reach
// another. The fractions .5 and .25 are exact in binary.
Json fullBlock() {
    return Json::parse(R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e","name":"Focus","hard":true,
        "start":731746800.5,"end":731750400.25,"durationAmount":1,"durationUnit":"hours",
        "listIDs":["7c9e6679-7425-40de-944b-e07fc1f90ae7"],"listNames":["Social"],
        "hosts":["x.com","WWW.Y.com."],"apps":["org.example.App"],
        "heldScheduleID":"a1b2c3d4-0000-4000-8000-00000000000f"})");
}

// The range ends at a smaller minute than it starts, 1320 against 420. It has to come through
// decoding unchanged, neither swapped nor refused.
Json fullSchedule() {
    return Json::parse(R"({"id":"A1B2C3D4-0000-4000-8000-00000000000F","name":"Evenings","hard":false,"isOn":true,
        "times":{"days":[1,2,3],"ranges":[{"start":1320,"end":420}]},
        "listIDs":["7C9E6679-7425-40DE-944B-E07FC1F90AE7"],"listNames":[],"hosts":["z.org"],"apps":[]})");
}

Json fullList() {
    return Json::parse(R"({"id":"7C9E6679-7425-40DE-944B-E07FC1F90AE7","name":"Social",
        "hosts":["x.com"],"apps":["org.example.App"]})");
}

Json fullPlan() {
    Json plan;
    plan["blocks"] = Json::array({fullBlock()});
    plan["schedules"] = Json::array({fullSchedule()});
    return plan;
}

// The DecodeError message of f, or "no error".
std::string errorOf(const std::function<void()>& f) {
    // Only DecodeError is turned into text. An exception of another type leaves the function and
    // fails the test, so it cannot be mistaken for a proper decoding error.
    try {
        f();
    } catch (const DecodeError& e) {
        return e.what();
    }
    return "no error";
}

// The record that fullBlock must decode to, filled in by hand so that the comparison does not
// depend on the decoder. Change the two together.
PlannedBlock sampleBlock() {
    PlannedBlock b;
    b.id = *Uuid::parse(blockId);
    b.name = "Focus";
    b.hard = true;
    b.start = Date{731746800.5};
    b.end = Date{731750400.25};
    b.durationAmount = 1;
    b.durationUnit = "hours";
    b.listIDs = {*Uuid::parse(listId)};
    b.listNames = {"Social"};
    b.hosts = {"x.com", "WWW.Y.com."};
    b.apps = {"org.example.App"};
    b.heldScheduleID = *Uuid::parse(scheduleId);
    return b;
}

}  // namespace

TEST(PlanJson, DecodesEveryField) {
    const BlockPlan plan = blockPlanFromJson(fullPlan(), DateForm::number);
    // Stops the test when the count is wrong, because the next line reads the first element.
    ASSERT_EQ(plan.blocks.size(), 1u);
    EXPECT_EQ(plan.blocks[0], sampleBlock());
    ASSERT_EQ(plan.schedules.size(), 1u);
    const PlannedSchedule& s = plan.schedules[0];
    EXPECT_EQ(s.id.text(), scheduleId);
    EXPECT_EQ(s.name, "Evenings");
    EXPECT_FALSE(s.hard);
    EXPECT_TRUE(s.isOn);
    // The extra parentheses keep the commas of the braced value from being read as separate macro
    // arguments.
    EXPECT_EQ(s.times, (WeeklyTimes{{1, 2, 3}, {{1320, 420}}}));
    EXPECT_EQ(s.listIDs, std::vector<Uuid>{*Uuid::parse(listId)});
    EXPECT_TRUE(s.listNames.empty());
    EXPECT_EQ(s.hosts, std::vector<std::string>{"z.org"});
    const PlannedList list = plannedListFromJson(fullList());
    EXPECT_EQ(list, (PlannedList{*Uuid::parse(listId), "Social", {"x.com"}, {"org.example.App"}}));
}

TEST(PlanJson, EncodesKeysInFieldOrderWithUpperCaseIds) {
    EXPECT_EQ(toJson(sampleBlock(), DateForm::number).dump(),
              std::string(R"({"id":")") + blockId +
                  R"(","name":"Focus","hard":true,"start":731746800.5,"end":731750400.25,"durationAmount":1,)"
                  R"("durationUnit":"hours","listIDs":[")" +
                  listId + R"("],"listNames":["Social"],"hosts":["x.com","WWW.Y.com."],"apps":["org.example.App"],)"
                           R"("heldScheduleID":")" +
                  scheduleId + R"("})");
    // A block with nothing optional set. The absent end, duration and held schedule leave no key
    // behind, while the empty vectors are still written as []. Date zero is the start of 2001 in
    // UTC, the origin of the number form.
    PlannedBlock bare;
    bare.id = *Uuid::parse(blockId);
    bare.start = Date{0};
    EXPECT_EQ(toJson(bare, DateForm::iso8601).dump(),
              std::string(R"({"id":")") + blockId +
                  R"(","name":"","hard":false,"start":"2001-01-01T00:00:00Z","listIDs":[],"listNames":[],)"
                  R"("hosts":[],"apps":[]})");
    const PlannedSchedule schedule = plannedScheduleFromJson(fullSchedule());
    EXPECT_EQ(toJson(schedule).dump(),
              std::string(R"({"id":")") + scheduleId +
                  R"(","name":"Evenings","hard":false,"isOn":true,"times":{"days":[1,2,3],)"
                  R"("ranges":[{"start":1320,"end":420}]},"listIDs":[")" +
                  listId + R"("],"listNames":[],"hosts":["z.org"],"apps":[]})");
    EXPECT_EQ(toJson(plannedListFromJson(fullList())).dump(),
              std::string(R"({"id":")") + listId + R"(","name":"Social","hosts":["x.com"],"apps":["org.example.App"]})");
    EXPECT_EQ(toJson(BlockPlan{}, DateForm::number).dump(), R"({"blocks":[],"schedules":[]})");
}

// Each row names one key of one record and is tried three ways: missing, null and with a wrong
// type. A required key fails in all three; an optional one accepts missing and null but still
// refuses the wrong type.
TEST(PlanJson, RequiredAndOptionalKeys) {
    using Decode = std::function<void(const Json&)>;
    // The decoders are wrapped to share one signature, since some take a date form and others do
    // not. The results are dropped because the errors alone matter here.
    const Decode block = [](const Json& j) { plannedBlockFromJson(j, DateForm::number); };
    const Decode schedule = [](const Json& j) { plannedScheduleFromJson(j); };
    const Decode list = [](const Json& j) { plannedListFromJson(j); };
    const Decode times = [](const Json& j) { weeklyTimesFromJson(j); };
    const Decode plan = [](const Json& j) { blockPlanFromJson(j, DateForm::number); };
    const Json fullTimes = fullSchedule()["times"];
    struct Case {
        const char* type;
        Json full;
        Decode decode;
        const char* key;
        bool required;
        // A value the key must refuse. For arrays it is sometimes an array with one bad element,
        // which shows that the elements are checked too.
        Json wrongType;
    };
    const Case cases[] = {
        {"BlockPlan", fullPlan(), plan, "blocks", true, Json::object()},
        {"BlockPlan", fullPlan(), plan, "schedules", false, "none"},
        {"PlannedBlock", fullBlock(), block, "id", true, "not-a-uuid"},
        {"PlannedBlock", fullBlock(), block, "name", true, 3},
        {"PlannedBlock", fullBlock(), block, "hard", true, 1},
        {"PlannedBlock", fullBlock(), block, "start", true, "2024-03-10T07:00:00Z"},
        {"PlannedBlock", fullBlock(), block, "end", false, true},
        {"PlannedBlock", fullBlock(), block, "durationAmount", false, 1.5},
        {"PlannedBlock", fullBlock(), block, "durationUnit", false, 60},
        {"PlannedBlock", fullBlock(), block, "listIDs", false, Json::array({"x"})},
        {"PlannedBlock", fullBlock(), block, "listNames", false, "Social"},
        {"PlannedBlock", fullBlock(), block, "hosts", true, Json::array({1})},
        {"PlannedBlock", fullBlock(), block, "apps", false, Json::object()},
        {"PlannedBlock", fullBlock(), block, "heldScheduleID", false, 7},
        {"PlannedSchedule", fullSchedule(), schedule, "id", true, 5},
        {"PlannedSchedule", fullSchedule(), schedule, "name", true, false},
        {"PlannedSchedule", fullSchedule(), schedule, "hard", true, "false"},
        {"PlannedSchedule", fullSchedule(), schedule, "isOn", true, 0},
        {"PlannedSchedule", fullSchedule(), schedule, "times", true, Json::array()},
        {"PlannedSchedule", fullSchedule(), schedule, "listIDs", false, Json::array({12})},
        {"PlannedSchedule", fullSchedule(), schedule, "listNames", false, 1},
        {"PlannedSchedule", fullSchedule(), schedule, "hosts", true, "z.org"},
        {"PlannedSchedule", fullSchedule(), schedule, "apps", false, Json::array({nullptr})},
        {"PlannedList", fullList(), list, "id", true, Json::array()},
        {"PlannedList", fullList(), list, "name", true, 1},
        {"PlannedList", fullList(), list, "hosts", true, "x.com"},
        {"PlannedList", fullList(), list, "apps", true, Json::array({true})},
        {"WeeklyTimes", fullTimes, times, "days", true, Json::array({1.5})},
        {"WeeklyTimes", fullTimes, times, "ranges", true, Json::array({1})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + "." + c.key);
        // The unchanged value has to decode first. Otherwise the errors below might come from the
        // builder rather than from the key under test.
        ASSERT_EQ(errorOf([&] { c.decode(c.full); }), "no error");
        // Three separate copies, each with a single change, so one defect cannot hide another.
        Json missing = c.full;
        missing.erase(c.key);
        Json null = c.full;
        null[c.key] = nullptr;
        Json wrong = c.full;
        wrong[c.key] = c.wrongType;
        if (c.required) {
            // Searching backwards from position 0 can find the key at the very beginning only, so
            // 0 means that the message starts with it. The record is decoded directly, without a
            // plan around it, and the path therefore begins with the key. An error in an element,
            // such as hosts[0], passes as well.
            EXPECT_EQ(errorOf([&] { c.decode(missing); }).rfind(c.key, 0), 0u) << errorOf([&] { c.decode(missing); });
            EXPECT_EQ(errorOf([&] { c.decode(null); }).rfind(c.key, 0), 0u) << errorOf([&] { c.decode(null); });
        } else {
            EXPECT_EQ(errorOf([&] { c.decode(missing); }), "no error");
            EXPECT_EQ(errorOf([&] { c.decode(null); }), "no error");
        }
        const std::string wrongError = errorOf([&] { c.decode(wrong); });
        EXPECT_EQ(wrongError.rfind(c.key, 0), 0u) << wrongError;
    }
    // Each Range key too.
    for (const char* key : {"start", "end"}) {
        // A fresh copy for each key, so that the range lacks just the one being tested.
        Json t = fullTimes;
        t["ranges"][0].erase(key);
        EXPECT_EQ(errorOf([&] { weeklyTimesFromJson(t); }), std::string("ranges[0].") + key + ": missing required key");
        // Assigning through the key puts it back, now with a fraction. This covers the wrong type
        // after the missing key.
        t["ranges"][0][key] = 7.5;
        EXPECT_NE(errorOf([&] { weeklyTimesFromJson(t); }), "no error");
    }
}

TEST(PlanJson, MissingOptionalsReadAsEmptyOrAbsent) {
    Json j = fullPlan();
    j.erase("schedules");
    Json block = j["blocks"][0];
    // These are the optional keys of a block. The loop works on a copy, so the block has to be
    // stored back into the plan afterwards to have an effect.
    for (const char* key : {"listIDs", "listNames", "apps", "end", "durationAmount", "durationUnit", "heldScheduleID"}) {
        block.erase(key);
    }
    j["blocks"][0] = block;
    const BlockPlan plan = blockPlanFromJson(j, DateForm::number);
    EXPECT_TRUE(plan.schedules.empty());
    const PlannedBlock& b = plan.blocks.at(0);
    // The two kinds of optional field differ once they are read: a missing list becomes an empty
    // vector, while a missing single value stays absent and can be told from zero or empty text.
    EXPECT_TRUE(b.listIDs.empty());
    EXPECT_TRUE(b.listNames.empty());
    EXPECT_TRUE(b.apps.empty());
    EXPECT_FALSE(b.end);
    EXPECT_FALSE(b.durationAmount);
    EXPECT_FALSE(b.durationUnit);
    EXPECT_FALSE(b.heldScheduleID);

    // Null must be treated like a missing key for the schedules too.
    Json withNull = fullPlan();
    withNull["schedules"] = nullptr;
    EXPECT_TRUE(blockPlanFromJson(withNull, DateForm::number).schedules.empty());
}

// A null on input and a missing key become the same absent value, so the difference is lost when
// writing. The duration is checked as well, to show that only the absent field is left out.
TEST(PlanJson, NullEndIsWrittenBackWithoutTheKey) {
    Json j = fullBlock();
    j["end"] = nullptr;
    const PlannedBlock block = plannedBlockFromJson(j, DateForm::number);
    EXPECT_FALSE(block.end);
    const OrderedJson written = toJson(block, DateForm::number);
    EXPECT_FALSE(written.contains("end"));
    EXPECT_TRUE(written.contains("durationAmount"));
}

// Extra keys are placed at three depths: in the plan, in a block and in the times of a schedule.
// None changes the decoded record, and since the record has no place for them, they are gone after
// writing.
TEST(PlanJson, UnknownKeysAreReadPastAndLost) {
    Json j = fullPlan();
    j["revision"] = 4;
    j["blocks"][0]["laterField"] = Json::object({{"x", 1}});
    j["schedules"][0]["times"]["timeZone"] = "Europe/Berlin";
    const BlockPlan plan = blockPlanFromJson(j, DateForm::number);
    EXPECT_EQ(plan, blockPlanFromJson(fullPlan(), DateForm::number));
    const OrderedJson written = toJson(plan, DateForm::number);
    EXPECT_FALSE(written.contains("revision"));
    EXPECT_FALSE(written["blocks"][0].contains("laterField"));
    EXPECT_FALSE(written["schedules"][0]["times"].contains("timeZone"));
}

// The messages are compared in full. Array elements appear by index, counted from zero, so the
// second host of the first block is blocks[0].hosts[1].
TEST(PlanJson, ErrorsNameTheKeyPath) {
    struct Case {
        std::function<void(Json&)> damage;
        std::string expected;
    };
    // Each function damages a complete plan in place. If the plan itself is not an object there is
    // no key to name, and the message starts with the record type instead. A wrong type for blocks
    // or schedules is reported without the type that was found, unlike the arrays further in.
    const Case cases[] = {
        {[](Json& j) { j["blocks"].push_back(fullBlock()), j["blocks"][1].erase("hosts"); },
         "blocks[1].hosts: missing required key"},
        {[](Json& j) { j["blocks"][0]["hosts"][1] = 5; }, "blocks[0].hosts[1]: expected a string, found a number"},
        {[](Json& j) { j["schedules"][0]["times"]["ranges"][0]["end"] = 1.5; },
         "schedules[0].times.ranges[0].end: expected an integer, found a fractional number"},
        {[](Json& j) { j["schedules"][0]["times"]["days"][2] = "Wed"; },
         "schedules[0].times.days[2]: expected an integer, found a string"},
        {[](Json& j) { j["schedules"][0]["times"] = 1; }, "schedules[0].times: expected an object, found a number"},
        {[](Json& j) { j["blocks"][0] = "block"; }, "blocks[0]: expected an object, found a string"},
        {[](Json& j) { j["blocks"] = Json::object(); }, "blocks: expected an array"},
        {[](Json& j) { j["schedules"] = 3; }, "schedules: expected an array"},
        {[](Json& j) { j["blocks"][0]["durationAmount"] = 1.5; },
         "blocks[0].durationAmount: expected an integer, found a fractional number"},
        {[](Json& j) { j = Json::array(); }, "BlockPlan: expected an object, found an array"},
        {[](Json& j) { j["schedules"][0]["hosts"] = Json::array({"a", nullptr}); },
         "schedules[0].hosts[1]: expected a string, found null"},
        {[](Json& j) { j["blocks"][0]["hosts"] = "x.com"; }, "blocks[0].hosts: expected an array, found a string"},
        // The first problem in field order is the one named, also when the
        // hosts are wrong as well.
        {[](Json& j) { j["blocks"][0].erase("id"), j["blocks"][0]["hosts"][0] = 1; },
         "blocks[0].id: missing required key"},
    };
    for (const auto& c : cases) {
        // Built anew for each row, so the damage does not add up.
        Json j = fullPlan();
        c.damage(j);
        EXPECT_EQ(errorOf([&] { blockPlanFromJson(j, DateForm::number); }), c.expected);
        // The reader that moves the host lists out fails alike.
        EXPECT_EQ(errorOf([&] { blockPlanFromJson(Json(j), DateForm::number); }), c.expected);
    }
}

TEST(PlanJson, ReadingAValueOnceGivesTheSameRecords) {
    EXPECT_EQ(blockPlanFromJson(fullPlan(), DateForm::number), blockPlanFromJson(Json(fullPlan()), DateForm::number));
    Json block = fullBlock();
    // Decoded from the named value first, because the call with std::move may take the strings out
    // of it. The order matters: after the move the block must not be read again.
    const PlannedBlock copied = plannedBlockFromJson(block, DateForm::number);
    EXPECT_EQ(plannedBlockFromJson(std::move(block), DateForm::number), copied);
    // Looks at the hosts once more after the move, to show that the first record owns its strings.
    EXPECT_EQ(copied.hosts, (std::vector<std::string>{"x.com", "WWW.Y.com."}));
    EXPECT_EQ(plannedScheduleFromJson(Json(fullSchedule())), plannedScheduleFromJson(fullSchedule()));
    const PlannedList list = plannedListFromJson(Json(fullList()));
    EXPECT_EQ(list, plannedListFromJson(fullList()));
    EXPECT_EQ(list.hosts, std::vector<std::string>{"x.com"});
    // The call that may move the hosts out must still check them one by one and name the bad
    // index.
    Json list2 = fullList();
    list2["hosts"][0] = 5;
    EXPECT_EQ(errorOf([&] { plannedListFromJson(std::move(list2)); }), "hosts[0]: expected a string, found a number");
}

TEST(PlanJson, IntegralNumbersAreIntegersButFractionsAreNot) {
    Json j = fullBlock();
    // What counts is the value, not how the number is spelled: 30.0 is accepted as 30, while 1.5
    // is refused in the tests above.
    j["durationAmount"] = 30.0;
    EXPECT_EQ(plannedBlockFromJson(j, DateForm::number).durationAmount, 30);
    // A weekday or minute beyond int is no day and no minute; it stays one.
    Json t = fullSchedule()["times"];
    // Both large values would become 1 if they were cut to 32 bits: 4294967297 is 2^32 + 1 and
    // -4294967295 is -2^32 + 1. That would turn nonsense into a plausible day. They are held at
    // the largest and smallest int instead, and the 7 passes through unchanged.
    t["days"] = Json::array({4294967297LL, -4294967295LL, 7});
    t["ranges"][0]["start"] = 99999999999LL;
    const WeeklyTimes times = weeklyTimesFromJson(t);
    EXPECT_EQ(times.days, (std::vector<int>{INT_MAX, INT_MIN, 7}));
    EXPECT_EQ(times.ranges[0].start, INT_MAX);
}

TEST(PlanJson, DatesRoundTripInBothForms) {
    BlockPlan plan;
    plan.blocks.push_back(sampleBlock());
    PlannedBlock odd = sampleBlock();
    // Thirds and sevenths have no finite binary or decimal form, so they come back unchanged only
    // if enough digits are written. The negative value also places the moment before the origin of
    // 2001.
    odd.start = Date{-1.0 / 3.0};
    odd.end = Date{7.3e8 + 1.0 / 7.0};
    plan.blocks.push_back(odd);
    plan.schedules.push_back(plannedScheduleFromJson(fullSchedule()));

    const std::string numberText = toJson(plan, DateForm::number).dump();
    const BlockPlan back = blockPlanFromJson(Json::parse(numberText), DateForm::number);
    EXPECT_EQ(back, plan);
    // Compares the bytes of the double, so the text has to restore the exact number and not just a
    // close one.
    EXPECT_EQ(std::memcmp(&back.blocks[1].end->seconds, &odd.end->seconds, sizeof(double)), 0);

    // ISO text keeps whole seconds only.
    const std::string isoText = toJson(plan, DateForm::iso8601).dump();
    const BlockPlan fromIso = blockPlanFromJson(Json::parse(isoText), DateForm::iso8601);
    // The fraction is dropped towards the earlier second. 731746800.5 becomes 731746800, and -1/3
    // becomes -1 rather than 0, so moments before the origin round in the same direction as those
    // after it.
    EXPECT_EQ(fromIso.blocks[0].start, Date{731746800.0});
    EXPECT_EQ(fromIso.blocks[0].end, Date{731750400.0});
    EXPECT_EQ(fromIso.blocks[1].start, Date{-1.0});
    EXPECT_NE(isoText.find("\"start\":\"2024-03-10T07:00:00Z\""), std::string::npos);
    // After the first loss nothing more changes: whole seconds give the same text when written
    // again.
    EXPECT_EQ(toJson(fromIso, DateForm::iso8601).dump(), isoText);
    // A number where ISO text is expected is unreadable, and the reverse.
    EXPECT_NE(errorOf([&] { blockPlanFromJson(Json::parse(numberText), DateForm::iso8601); }), "no error");
    EXPECT_NE(errorOf([&] { blockPlanFromJson(Json::parse(isoText), DateForm::number); }), "no error");
}

TEST(PlanJson, EqualityCoversEveryFieldAndOrder) {
    PlannedBlock a = sampleBlock();
    PlannedBlock b = a;
    b.listNames = {"Other"};
    EXPECT_NE(a, b);
    // Differs from the first block in its id alone. The two must be unequal, or swapping them
    // below would not change the plan.
    PlannedBlock c = a;
    c.id = Uuid::random();
    BlockPlan one{{a, c}, {}};
    BlockPlan two{{c, a}, {}};
    EXPECT_NE(one, two);
    // The same blocks in the same order are equal, so the inequality above comes from the order
    // and not from the blocks themselves.
    EXPECT_EQ(one, (BlockPlan{{a, c}, {}}));
    // Same weekdays as a set, but not the same value.
    EXPECT_NE((WeeklyTimes{{7, 1, 1}, {{60, 120}}}), (WeeklyTimes{{1, 7}, {{60, 120}}}));
}
