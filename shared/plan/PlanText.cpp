/*
 * Appends plan records as JSON text to a string the caller owns, nesting objects by letting each
 * writer continue in the string its key was written to. Key order and the treatment of absent
 * optionals follow the toJson() functions of PlanJson.cpp, so a key changed in one place must be
 * changed in the other. The writer can also note where each date landed. planWireTexts() uses
 * those notes to derive three texts from a single walk over the plan.
 */
#include "plan/PlanText.h"

#include "platform/JsonText.h"

namespace kestrand {

namespace jt = json_text;

namespace {

void appendTexts(std::string& out, const std::vector<std::string>& texts) {
    out += '[';
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i != 0) out += ',';
        jt::appendQuoted(out, texts[i]);
    }
    out += ']';
}

void appendIds(std::string& out, const std::vector<Uuid>& ids) {
    out += '[';
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i != 0) out += ',';
        jt::appendQuoted(out, ids[i].text());
    }
    out += ']';
}

// Where the writer put each date, so that the text can be had in the other
// date form by replacing them.
struct DateSpot {
    std::size_t offset;
    std::size_t length;
    Date date;
};
using DateSpots = std::vector<DateSpot>;

// Offsets count from the start of the whole string, not of the record, so they hold only while
// nothing is inserted before them. A null dateSpots means nobody needs the positions.
void appendDate(std::string& out, Date date, DateForm form, DateSpots* dateSpots) {
    const std::size_t offset = out.size();
    if (form == DateForm::iso8601) {
        jt::appendQuoted(out, iso8601(date));
    } else {
        jt::appendNumber(out, date.seconds);
    }
    // The length is measured after writing, so it covers the quotes when the date is written as
    // text.
    if (dateSpots) dateSpots->push_back(DateSpot{offset, out.size() - offset, date});
}

void appendTimes(std::string& out, const WeeklyTimes& times) {
    jt::ObjectWriter object(out);
    std::string& days = object.key("days");
    days += '[';
    for (std::size_t i = 0; i < times.days.size(); ++i) {
        if (i != 0) days += ',';
        jt::appendInteger(days, times.days[i]);
    }
    days += ']';
    std::string& ranges = object.key("ranges");
    ranges += '[';
    for (std::size_t i = 0; i < times.ranges.size(); ++i) {
        if (i != 0) ranges += ',';
        jt::ObjectWriter range(ranges);
        jt::appendInteger(range.key("start"), times.ranges[i].start);
        jt::appendInteger(range.key("end"), times.ranges[i].end);
        // The inner object is ended before the loop adds the next comma, since both write to the
        // same string.
        range.end();
    }
    ranges += ']';
    object.end();
}

std::size_t textBytes(const std::vector<std::string>& texts) {
    std::size_t bytes = 0;
    // The 3 stands for two quotes and a comma. "a.com" and "b.org" count as 16 bytes and take 15,
    // the last one having no comma. Characters that grow when escaped are not counted.
    for (const auto& text : texts) bytes += text.size() + 3;
    return bytes;
}

// Room for the text, so that a large plan is not copied while it grows.
std::size_t roughSize(const BlockPlan& plan) {
    // The fixed 256 per record is an allowance for keys, id, name and the other fields. A wrong
    // guess costs only a reallocation or some spare room.
    std::size_t bytes = 64;
    for (const auto& block : plan.blocks) bytes += 256 + textBytes(block.hosts) + textBytes(block.apps);
    for (const auto& schedule : plan.schedules) bytes += 256 + textBytes(schedule.hosts) + textBytes(schedule.apps);
    return bytes;
}

// Writes start before end, so that the spots come out in rising order, as planWireTexts() needs
// them.
void writeBlock(std::string& out, const PlannedBlock& block, DateForm form, DateSpots* spots) {
    jt::ObjectWriter object(out);
    jt::appendQuoted(object.key("id"), block.id.text());
    jt::appendQuoted(object.key("name"), block.name);
    jt::appendBoolean(object.key("hard"), block.hard);
    appendDate(object.key("start"), block.start, form, spots);
    if (block.end) appendDate(object.key("end"), *block.end, form, spots);
    if (block.durationAmount) jt::appendInteger(object.key("durationAmount"), *block.durationAmount);
    if (block.durationUnit) jt::appendQuoted(object.key("durationUnit"), *block.durationUnit);
    appendIds(object.key("listIDs"), block.listIDs);
    appendTexts(object.key("listNames"), block.listNames);
    appendTexts(object.key("hosts"), block.hosts);
    appendTexts(object.key("apps"), block.apps);
    if (block.heldScheduleID) jt::appendQuoted(object.key("heldScheduleID"), block.heldScheduleID->text());
    object.end();
}

void writePlan(std::string& out, const BlockPlan& plan, DateForm form, DateSpots* spots) {
    // Counts what is already in the string, because callers may append a plan to existing text.
    out.reserve(out.size() + roughSize(plan));
    jt::ObjectWriter object(out);
    std::string& blocks = object.key("blocks");
    blocks += '[';
    for (std::size_t i = 0; i < plan.blocks.size(); ++i) {
        if (i != 0) blocks += ',';
        writeBlock(blocks, plan.blocks[i], form, spots);
    }
    blocks += ']';
    std::string& schedules = object.key("schedules");
    schedules += '[';
    for (std::size_t i = 0; i < plan.schedules.size(); ++i) {
        if (i != 0) schedules += ',';
        appendScheduleText(schedules, plan.schedules[i]);
    }
    schedules += ']';
    object.end();
}

}  // namespace

// Reserves nothing itself; blockText() does that for its own string.
void appendBlockText(std::string& out, const PlannedBlock& block, DateForm form) {
    writeBlock(out, block, form, nullptr);
}

void appendScheduleText(std::string& out, const PlannedSchedule& schedule) {
    jt::ObjectWriter object(out);
    jt::appendQuoted(object.key("id"), schedule.id.text());
    jt::appendQuoted(object.key("name"), schedule.name);
    jt::appendBoolean(object.key("hard"), schedule.hard);
    jt::appendBoolean(object.key("isOn"), schedule.isOn);
    appendTimes(object.key("times"), schedule.times);
    appendIds(object.key("listIDs"), schedule.listIDs);
    appendTexts(object.key("listNames"), schedule.listNames);
    appendTexts(object.key("hosts"), schedule.hosts);
    appendTexts(object.key("apps"), schedule.apps);
    object.end();
}

void appendListText(std::string& out, const PlannedList& list) {
    jt::ObjectWriter object(out);
    jt::appendQuoted(object.key("id"), list.id.text());
    jt::appendQuoted(object.key("name"), list.name);
    appendTexts(object.key("hosts"), list.hosts);
    appendTexts(object.key("apps"), list.apps);
    object.end();
}

void appendPlanText(std::string& out, const BlockPlan& plan, DateForm form) { writePlan(out, plan, form, nullptr); }

std::string planText(const BlockPlan& plan, DateForm form) {
    std::string out;
    appendPlanText(out, plan, form);
    return out;
}

// Takes the number form as the base, since a bare number reads the same inside a JSON string as
// outside it.
PlanWireTexts planWireTexts(const BlockPlan& plan) {
    DateSpots spots;
    std::string numbers;
    writePlan(numbers, plan, DateForm::number, &spots);
    // Escaped piece by piece between the dates (numbers, which escaping
    // leaves alone), noting where each date lands in the escaped text; the
    // escaped text with dates as text is then that one with its dates
    // replaced, without escaping the plan a second time.
    std::string numbersEscaped;
    // An eighth more leaves room for the added backslashes, so 800 bytes reserve 900.
    numbersEscaped.reserve(numbers.size() + numbers.size() / 8);
    DateSpots escapedSpots;
    escapedSpots.reserve(spots.size());
    std::size_t from = 0;
    // In the fragment "start":5.5 the date sits at offset 8; escaping puts a backslash before each
    // of the two quotes, so it lands at 10, still 3 bytes long. The spots must rise and not
    // overlap, or the unsigned subtraction would wrap.
    for (const DateSpot& spot : spots) {
        jt::appendEscaped(numbersEscaped, std::string_view(numbers).substr(from, spot.offset - from));
        escapedSpots.push_back(DateSpot{numbersEscaped.size(), spot.length, spot.date});
        numbersEscaped.append(numbers, spot.offset, spot.length);
        from = spot.offset + spot.length;
    }
    // The tail after the last date. With no blocks there are no spots, and this line escapes the
    // whole text.
    jt::appendEscaped(numbersEscaped, std::string_view(numbers).substr(from));
    std::string textsEscaped;
    textsEscaped.reserve(numbersEscaped.size() + spots.size() * 20);
    from = 0;
    for (const DateSpot& spot : escapedSpots) {
        textsEscaped.append(numbersEscaped, from, spot.offset - from);
        // The quotes around the date are escaped too, because this text will stand inside a JSON
        // string.
        jt::appendEscaped(textsEscaped, jt::quoted(iso8601(spot.date)));
        from = spot.offset + spot.length;
    }
    textsEscaped.append(numbersEscaped, from, std::string::npos);
    // The strings are moved only now, after the last read from them.
    return PlanWireTexts{std::make_shared<const std::string>(std::move(numbers)),
                         std::make_shared<const std::string>(std::move(numbersEscaped)),
                         std::make_shared<const std::string>(std::move(textsEscaped))};
}

std::string blockText(const PlannedBlock& block, DateForm form) {
    std::string out;
    out.reserve(256 + textBytes(block.hosts) + textBytes(block.apps));
    appendBlockText(out, block, form);
    return out;
}

}  // namespace kestrand
