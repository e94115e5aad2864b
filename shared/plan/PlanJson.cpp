/*
 * Turns plan records into ordered JSON and reads them back. Encoding builds each object key by
 * key, and a plan is made of the objects of its blocks and schedules. Decoding runs through one
 * set of templates whose parameter J is either const Json or Json: a plan hands its elements down
 * with the constness it was given, and that alone decides at the bottom whether host lists are
 * copied or moved out. The key path is carried along, so an error deep in a plan can name the
 * element it came from.
 */
#include "plan/PlanJson.h"

#include <climits>
#include <type_traits>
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
    // 4294967297 would wrap to 1, a real Monday, if it were simply cast to a 32-bit int; here it
    // becomes INT_MAX.
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

// An array of objects under a required key, each read by `read` with its
// index in the key path. J is Json or const Json: the elements are passed
// on as they were given.
template <typename T, typename J, typename Read>
std::vector<T> objects(J& array, const std::string& key, Read read) {
    // nlohmann lets a loop run over objects and even single values, so without this check a wrong
    // type would be read as if it were a list.
    if (!array.is_array()) throw DecodeError(key + ": expected an array");
    std::vector<T> result;
    result.reserve(array.size());
    std::size_t index = 0;
    for (auto& element : array) {
        // The third block of a plan gets the path "blocks[2]".
        const std::string path = key + "[" + std::to_string(index) + "]";
        jr::object(element, path);
        result.push_back(jr::within(path, [&] { return read(element); }));
        ++index;
    }
    return result;
}

// Finds a required array and gives it back with the constness of the object it sits in. The
// reference points into obj, so it lasts no longer than obj does.
template <typename J>
J& requiredArray(J& obj, const char* key) {
    const Json& value = jr::required(obj, key);
    if (!value.is_array()) throw DecodeError(std::string(key) + ": expected an array");
    // The lookup yields a const reference even for a mutable obj. Casting the const away is legal
    // because J is non-const only when obj itself may be changed; for const Json the cast changes
    // nothing.
    return const_cast<J&>(value);
}

// The hosts of a value: moved out of one that is read once, else copied.
template <typename J>
std::vector<std::string> hostsOf(J& value) {
    // Decided at compile time: the branch not taken is discarded, so a const value is never handed
    // to the function that empties it.
    if constexpr (std::is_const_v<J>) {
        return jr::strings(value, "hosts");
    } else {
        return jr::takeStrings(value, "hosts");
    }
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

// Absent optionals leave their key out instead of writing null, while empty lists are still
// written as []. The keys and their order must stay in step with writeBlock() in PlanText.cpp,
// which promises the same bytes.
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

// The date form reaches only the blocks; schedules hold weekdays and minutes, not dates.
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

// Checks no bounds beyond those of int. A minute outside 0 to 1439 is kept here and skipped later
// by WeeklyTimes::windows().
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
    // A day outside 1 to 7 is kept as well; windows() ignores it.
    for (const auto day : jr::integers(value, "days")) times.days.push_back(clampedInt(day));
    times.ranges = objects<WeeklyTimes::Range>(requiredArray(value, "ranges"), "ranges", rangeFromJson);
    return times;
}

namespace {

// Reads the id, name, hard, start and hosts as required, the rest as optional. With a mutable
// value the hosts are taken out of it, so the same value must not be decoded twice.
template <typename J>
PlannedBlock readBlock(J& value, DateForm form) {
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
    block.hosts = hostsOf(value);
    block.apps = jr::optionalStrings(value, "apps");
    block.heldScheduleID = jr::optionalUuid(value, "heldScheduleID");
    return block;
}

template <typename J>
PlannedSchedule readSchedule(J& value) {
    jr::object(value, "PlannedSchedule");
    PlannedSchedule schedule;
    schedule.id = jr::uuid(value, "id");
    schedule.name = jr::string(value, "name");
    schedule.hard = jr::boolean(value, "hard");
    schedule.isOn = jr::boolean(value, "isOn");
    // Bound as const, so the times are read by the copying decoder whatever J is; they hold only
    // small numbers.
    const Json& times = jr::required(value, "times");
    jr::object(times, "times");
    schedule.times = jr::within("times", [&] { return weeklyTimesFromJson(times); });
    schedule.listIDs = jr::optionalUuids(value, "listIDs");
    schedule.listNames = jr::optionalStrings(value, "listNames");
    schedule.hosts = hostsOf(value);
    schedule.apps = jr::optionalStrings(value, "apps");
    return schedule;
}

// Unlike blocks and schedules, a list must have its apps as well as its hosts.
template <typename J>
PlannedList readList(J& value) {
    jr::object(value, "PlannedList");
    PlannedList list;
    list.id = jr::uuid(value, "id");
    list.name = jr::string(value, "name");
    list.hosts = hostsOf(value);
    list.apps = jr::strings(value, "apps");
    return list;
}

template <typename J>
BlockPlan readPlan(J& value, DateForm form) {
    jr::object(value, "BlockPlan");
    BlockPlan plan;
    plan.blocks = objects<PlannedBlock>(requiredArray(value, "blocks"), "blocks",
                                        [form](J& v) { return readBlock(v, form); });
    // A plan without this key decodes to one with no schedules, whereas a missing "blocks" is an
    // error.
    if (jr::has(value, "schedules")) {
        // at() on a mutable value gives a mutable reference, which readSchedule() needs to move
        // the hosts out.
        J& schedules = value.at("schedules");
        if (!schedules.is_array()) throw DecodeError("schedules: expected an array");
        plan.schedules = objects<PlannedSchedule>(schedules, "schedules", [](J& v) { return readSchedule(v); });
    }
    return plan;
}

}  // namespace

// J is deduced as const Json in these four, so the caller's value stays as it was.
PlannedBlock plannedBlockFromJson(const Json& value, DateForm form) { return readBlock(value, form); }
PlannedSchedule plannedScheduleFromJson(const Json& value) { return readSchedule(value); }
PlannedList plannedListFromJson(const Json& value) { return readList(value); }
BlockPlan blockPlanFromJson(const Json& value, DateForm form) { return readPlan(value, form); }

// A named rvalue reference is itself an lvalue, so J is deduced as plain Json here and hostsOf()
// takes the moving branch.
PlannedBlock plannedBlockFromJson(Json&& value, DateForm form) { return readBlock(value, form); }
PlannedSchedule plannedScheduleFromJson(Json&& value) { return readSchedule(value); }
PlannedList plannedListFromJson(Json&& value) { return readList(value); }
BlockPlan blockPlanFromJson(Json&& value, DateForm form) { return readPlan(value, form); }

}  // namespace kestrand
