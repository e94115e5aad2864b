/*
 * Holds the plan text writers to the bytes that nlohmann's dump gives for the JSON form of the
 * same value. The sample plans mix ordinary values with awkward ones: quotes, control bytes,
 * broken UTF-8, extreme numbers and empty lists. Expected texts go through toJson and
 * nlohmannText, so a change to the JSON form moves the expectation along with it, and the writers
 * must follow. Further tests cover the escaped texts, how long a shared text lives, and reading a
 * plan back.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "plan/PlanJson.h"
#include "plan/PlanText.h"

using namespace kestrand;

namespace {

// How every stored or sent plan was written before: nlohmann's value of
// the JSON form, invalid UTF-8 repaired.
std::string nlohmannText(const OrderedJson& value) {
    // An indent of -1 puts everything on one line, and ensure_ascii off leaves valid UTF-8 as it
    // is. The default error handler would throw on the broken bytes used below; replace writes
    // U+FFFD for them.
    return value.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

Uuid id(const char* text) { return *Uuid::parse(text); }

PlannedBlock oddBlock() {
    PlannedBlock block;
    block.id = id("0f8fad5b-d9cb-469f-a165-70867728950e");
    block.name = "Say \"stop\" \\ now\n\ttab\x01\x1f\x7f";
    block.hard = true;
    block.start = Date{731746800.5};
    // Negative zero compares equal to zero but keeps its sign when printed, so a shortcut for zero
    // would show here.
    block.end = Date{-0.0};
    block.durationAmount = -3;
    block.durationUnit = "h\xC3\xB6urs \xF0\x9F\x98\x80";
    block.listIDs = {id("7C9E6679-7425-40DE-944B-E07FC1F90AE7"), id("A1B2C3D4-0000-4000-8000-00000000000F")};
    // 0xFF cannot occur in UTF-8, and E2 82 starts a three-byte character that the end of the
    // string cuts off.
    block.listNames = {"", "Soci\xC3\xA4l", "\xFF broken \xE2\x82"};
    block.hosts = {"x.com", "WWW.Y.com.", "", "\xE4\xB8\xAD\xE6\x96\x87.cn", "quote\".com", "back\\slash"};
    block.apps = {"org.example.App"};
    block.heldScheduleID = id("A1B2C3D4-0000-4000-8000-00000000000F");
    return block;
}

PlannedBlock plainBlock() {
    PlannedBlock block;
    block.id = id("11111111-2222-4333-8444-555555555555");
    block.start = Date{1e21};
    return block;
}

PlannedSchedule oddSchedule() {
    PlannedSchedule schedule;
    schedule.id = id("A1B2C3D4-0000-4000-8000-00000000000F");
    schedule.name = "Evenings \"late\"";
    schedule.isOn = true;
    // The smallest int, written as a difference because 2147483648 does not fit an int.
    schedule.times.days = {1, 7, -2147483647 - 1};
    schedule.times.ranges = {{1320, 420}, {0, 0}};
    schedule.listNames = {"\x80"};
    schedule.hosts = {"z.org"};
    return schedule;
}

PlannedSchedule emptySchedule() {
    PlannedSchedule schedule;
    schedule.id = id("22222222-2222-4333-8444-555555555555");
    return schedule;
}

std::vector<BlockPlan> plans() {
    return {
        BlockPlan{},
        BlockPlan{{plainBlock()}, {}},
        BlockPlan{{}, {emptySchedule()}},
        BlockPlan{{oddBlock(), plainBlock()}, {oddSchedule(), emptySchedule()}},
    };
}

TEST(PlanText, WritesTheBytesOfTheJsonFormInBothDateForms) {
    for (const DateForm form : {DateForm::number, DateForm::iso8601}) {
        const auto all = plans();
        for (std::size_t i = 0; i < all.size(); ++i) {
            EXPECT_EQ(planText(all[i], form), nlohmannText(toJson(all[i], form))) << "plan " << i;
            for (const auto& block : all[i].blocks) {
                EXPECT_EQ(blockText(block, form), nlohmannText(toJson(block, form))) << "plan " << i;
            }
        }
    }
}

// The text of a JSON string holding `text`, as nlohmann writes it, quotes
// left out.
std::string escapedByNlohmann(const std::string& text) {
    const std::string quoted = nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // For {"a":1}, 7 characters long, the dump has 11: two backslashes and the outer quotes come
    // in. Taking 9 from position 1 leaves {\"a\":1}.
    return quoted.substr(1, quoted.size() - 2);
}

TEST(PlanText, WireTextsAreThePlanTextsEscapedAsNlohmannEscapes) {
    auto all = plans();
    // Long stretches of plain hosts between the dates take the escaper's
    // fast path for ASCII; a date lands after them.
    BlockPlan large{{plainBlock(), oddBlock(), plainBlock()}, {oddSchedule()}};
    for (int i = 0; i < 600; ++i) large.blocks[0].hosts.push_back("host" + std::to_string(i) + ".example.com");
    large.blocks[2].hosts = large.blocks[0].hosts;
    large.blocks[2].end = Date{1765900000.25};
    all.push_back(large);
    for (std::size_t i = 0; i < all.size(); ++i) {
        const PlanWireTexts texts = planWireTexts(all[i]);
        const std::string numbers = nlohmannText(toJson(all[i], DateForm::number));
        const std::string isoTexts = nlohmannText(toJson(all[i], DateForm::iso8601));
        EXPECT_EQ(*texts.numbers, numbers) << "plan " << i;
        EXPECT_EQ(*texts.numbersEscaped, escapedByNlohmann(numbers)) << "plan " << i;
        EXPECT_EQ(*texts.textsEscaped, escapedByNlohmann(isoTexts)) << "plan " << i;
    }
}

// A frame that carries one wire text (a reply queued for a peer that does
// not read) keeps that text alive and nothing else: once the plan moves on,
// the other texts of its revision are freed.
TEST(PlanText, EachWireTextKeepsOnlyItselfAlive) {
    BlockPlan plan{{plainBlock(), oddBlock()}, {oddSchedule()}};
    for (int i = 0; i < 200; ++i) plan.blocks[0].hosts.push_back("host" + std::to_string(i) + ".example.com");
    using Member = std::shared_ptr<const std::string> PlanWireTexts::*;
    const std::vector<std::pair<const char*, Member>> members = {
        {"numbers", &PlanWireTexts::numbers},
        {"numbersEscaped", &PlanWireTexts::numbersEscaped},
        {"textsEscaped", &PlanWireTexts::textsEscaped},
    };
    for (const auto& [name, kept] : members) {
        auto texts = std::make_unique<PlanWireTexts>(planWireTexts(plan));
        // This copy is a second owner of the text, as a queued frame would be; the weak pointers
        // below watch the others without owning them.
        const std::shared_ptr<const std::string> frameText = (*texts).*kept;
        std::vector<std::weak_ptr<const std::string>> others;
        for (const auto& [otherName, other] : members) {
            if (other != kept) others.push_back((*texts).*other);
        }
        texts.reset();
        // With the struct gone, one owner must remain. Three pointers into one shared object would
        // pass the emptiness check but leave the others unexpired.
        EXPECT_EQ(frameText.use_count(), 1) << name;
        EXPECT_FALSE(frameText->empty()) << name;
        for (const auto& other : others) EXPECT_TRUE(other.expired()) << name << " keeps another text alive";
    }
}

TEST(PlanText, WritesSchedulesAndListsAsTheJsonForm) {
    for (const auto& schedule : {oddSchedule(), emptySchedule()}) {
        std::string out;
        appendScheduleText(out, schedule);
        EXPECT_EQ(out, nlohmannText(toJson(schedule)));
    }
    PlannedList list;
    list.id = id("7C9E6679-7425-40DE-944B-E07FC1F90AE7");
    list.name = "Lists \\ \"quoted\"";
    // C3 needs a continuation byte and 0x28 is a plain parenthesis, so the repair replaces the
    // first byte and keeps the second.
    list.hosts = {"a.com", "\xC3\x28"};
    for (const auto& each : {list, PlannedList{}}) {
        // The bracket already in out shows that the writer appends and does not clear what is
        // there.
        std::string out = "[";
        appendListText(out, each);
        EXPECT_EQ(out, "[" + nlohmannText(toJson(each)));
    }
}

TEST(PlanText, ReadsBackAsTheSamePlan) {
    // Valid text only: repaired bytes cannot come back as they were.
    BlockPlan plan{{plainBlock()}, {oddSchedule()}};
    plan.schedules[0].listNames = {"Soci\xC3\xA4l"};
    plan.blocks[0].hosts = {"a.com", "b\"c", "\xF0\x9F\x98\x80"};
    // The start of 1e21 must survive the trip too, so the number form has to print doubles without
    // loss.
    EXPECT_EQ(blockPlanFromJson(nlohmann::json::parse(planText(plan, DateForm::number)), DateForm::number), plan);
}

}  // namespace
