#include "plan/PlanJson.h"

#include <climits>
#include <string>
#include <vector>

namespace kestrand {

namespace jr = json_read;
using Json = nlohmann::json;

namespace {

OrderedJson uuidArray(const std::vector<Uuid>& ids) {
    OrderedJson array = OrderedJson::array();
    for (const auto& id : ids) array.push_back(id.text());
    return array;
}

OrderedJson stringArray(const std::vector<std::string>& texts) {
    OrderedJson array = OrderedJson::array();
    for (const auto& text : texts) array.push_back(text);
    return array;
}

OrderedJson dateValue(Date d, DateForm form) {
    if (form == DateForm::iso8601) return iso8601(d);
    return d.seconds;
}

// Weekdays and minutes are small numbers. A value beyond int is no weekday
// and no time of day either way, so it is kept as the nearest int, which
// matches nothing, instead of wrapping into a real day or minute.
int clampedInt(std::int64_t value) {
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

// An array of objects under a required key, each read by `read` with its
// index in the key path.
template <typename T, typename Read>
std::vector<T> objects(const Json& array, const std::string& key, Read read) {
    if (!array.is_array()) throw DecodeError(key + ": expected an array");
    std::vector<T> result;
    result.reserve(array.size());
    std::size_t index = 0;
    for (const auto& element : array) {
        const std::string path = key + "[" + std::to_string(index) + "]";
        jr::object(element, path);
        result.push_back(jr::within(path, [&] { return read(element); }));
        ++index;
    }
    return result;
}

const Json& requiredArray(const Json& obj, const char* key) {
    const Json& value = jr::required(obj, key);
    if (!value.is_array()) throw DecodeError(std::string(key) + ": expected an array");
    return value;
}

}  // namespace

OrderedJson toJson(const WeeklyTimes& times) {
    OrderedJson days = OrderedJson::array();
    for (const int day : times.days) days.push_back(day);
    OrderedJson ranges = OrderedJson::array();
    for (const auto& range : times.ranges) {
        OrderedJson r = OrderedJson::object();
        r["start"] = range.start;
        r["end"] = range.end;
        ranges.push_back(std::move(r));
    }
    OrderedJson json = OrderedJson::object();
    json["days"] = std::move(days);
    json["ranges"] = std::move(ranges);
    return json;
}

OrderedJson toJson(const PlannedBlock& block, DateForm form) {
    OrderedJson json = OrderedJson::object();
    json["id"] = block.id.text();
    json["name"] = block.name;
    json["hard"] = block.hard;
    json["start"] = dateValue(block.start, form);
    if (block.end) json["end"] = dateValue(*block.end, form);
    if (block.durationAmount) json["durationAmount"] = *block.durationAmount;
    if (block.durationUnit) json["durationUnit"] = *block.durationUnit;
    json["listIDs"] = uuidArray(block.listIDs);
    json["listNames"] = stringArray(block.listNames);
    json["hosts"] = stringArray(block.hosts);
    json["apps"] = stringArray(block.apps);
    if (block.heldScheduleID) json["heldScheduleID"] = block.heldScheduleID->text();
    return json;
}

OrderedJson toJson(const PlannedSchedule& schedule) {
    OrderedJson json = OrderedJson::object();
    json["id"] = schedule.id.text();
    json["name"] = schedule.name;
    json["hard"] = schedule.hard;
    json["isOn"] = schedule.isOn;
    json["times"] = toJson(schedule.times);
    json["listIDs"] = uuidArray(schedule.listIDs);
    json["listNames"] = stringArray(schedule.listNames);
    json["hosts"] = stringArray(schedule.hosts);
    json["apps"] = stringArray(schedule.apps);
    return json;
}

OrderedJson toJson(const PlannedList& list) {
    OrderedJson json = OrderedJson::object();
    json["id"] = list.id.text();
    json["name"] = list.name;
    json["hosts"] = stringArray(list.hosts);
    json["apps"] = stringArray(list.apps);
    return json;
}

OrderedJson toJson(const BlockPlan& plan, DateForm form) {
    OrderedJson blocks = OrderedJson::array();
    for (const auto& block : plan.blocks) blocks.push_back(toJson(block, form));
    OrderedJson schedules = OrderedJson::array();
    for (const auto& schedule : plan.schedules) schedules.push_back(toJson(schedule));
    OrderedJson json = OrderedJson::object();
    json["blocks"] = std::move(blocks);
    json["schedules"] = std::move(schedules);
    return json;
}

namespace {

WeeklyTimes::Range rangeFromJson(const Json& value) {
    WeeklyTimes::Range range;
    range.start = clampedInt(jr::integer(value, "start"));
    range.end = clampedInt(jr::integer(value, "end"));
    return range;
}

}  // namespace

WeeklyTimes weeklyTimesFromJson(const Json& value) {
    jr::object(value, "WeeklyTimes");
    WeeklyTimes times;
    for (const auto day : jr::integers(value, "days")) times.days.push_back(clampedInt(day));
    times.ranges = objects<WeeklyTimes::Range>(requiredArray(value, "ranges"), "ranges", rangeFromJson);
    return times;
}

PlannedBlock plannedBlockFromJson(const Json& value, DateForm form) {
    jr::object(value, "PlannedBlock");
    PlannedBlock block;
    block.id = jr::uuid(value, "id");
    block.name = jr::string(value, "name");
    block.hard = jr::boolean(value, "hard");
    block.start = jr::date(value, "start", form);
    block.end = jr::optionalDate(value, "end", form);
    block.durationAmount = jr::optionalInteger(value, "durationAmount");
    block.durationUnit = jr::optionalString(value, "durationUnit");
    block.listIDs = jr::optionalUuids(value, "listIDs");
    block.listNames = jr::optionalStrings(value, "listNames");
    block.hosts = jr::strings(value, "hosts");
    block.apps = jr::optionalStrings(value, "apps");
    block.heldScheduleID = jr::optionalUuid(value, "heldScheduleID");
    return block;
}

PlannedSchedule plannedScheduleFromJson(const Json& value) {
    jr::object(value, "PlannedSchedule");
    PlannedSchedule schedule;
    schedule.id = jr::uuid(value, "id");
    schedule.name = jr::string(value, "name");
    schedule.hard = jr::boolean(value, "hard");
    schedule.isOn = jr::boolean(value, "isOn");
    const Json& times = jr::required(value, "times");
    jr::object(times, "times");
    schedule.times = jr::within("times", [&] { return weeklyTimesFromJson(times); });
    schedule.listIDs = jr::optionalUuids(value, "listIDs");
    schedule.listNames = jr::optionalStrings(value, "listNames");
    schedule.hosts = jr::strings(value, "hosts");
    schedule.apps = jr::optionalStrings(value, "apps");
    return schedule;
}

PlannedList plannedListFromJson(const Json& value) {
    jr::object(value, "PlannedList");
    PlannedList list;
    list.id = jr::uuid(value, "id");
    list.name = jr::string(value, "name");
    list.hosts = jr::strings(value, "hosts");
    list.apps = jr::strings(value, "apps");
    return list;
}

BlockPlan blockPlanFromJson(const Json& value, DateForm form) {
    jr::object(value, "BlockPlan");
    BlockPlan plan;
    plan.blocks = objects<PlannedBlock>(requiredArray(value, "blocks"), "blocks",
                                        [form](const Json& v) { return plannedBlockFromJson(v, form); });
    if (jr::has(value, "schedules")) {
        const Json& schedules = value.at("schedules");
        if (!schedules.is_array()) throw DecodeError("schedules: expected an array");
        plan.schedules = objects<PlannedSchedule>(schedules, "schedules", plannedScheduleFromJson);
    }
    return plan;
}

}  // namespace kestrand
