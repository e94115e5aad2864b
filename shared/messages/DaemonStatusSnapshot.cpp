/*
 * Carries a status snapshot to JSON and back. toJson builds an ordered value, and textAround
 * writes the same keys in the same order straight into a string, leaving a gap for the plan. One
 * caller fills that gap with the plan's text, the other cuts the string there so the plan can be
 * put in later. A change to the keys in toJson has to be made in textAround too.
 */
#include "messages/DaemonStatusSnapshot.h"

#include "messages/MessageJson.h"
#include "plan/PlanJson.h"
#include "plan/PlanText.h"
#include "platform/JsonText.h"

namespace kestrand {

namespace jr = json_read;

nlohmann::ordered_json toJson(const DaemonStatusSnapshot& snapshot, DateForm form) {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["version"] = snapshot.version;
    object["processID"] = snapshot.processID;
    object["startedAt"] = dateToJson(snapshot.startedAt, form);
    if (snapshot.plan) object["plan"] = toJson(*snapshot.plan, form);
    if (snapshot.release) object["release"] = snapshot.release->toJson(form);
    if (snapshot.damage) object["damage"] = toJson(*snapshot.damage);
    object["filterHealth"] = toJson(snapshot.filterHealth);
    if (snapshot.saveProblem) object["saveProblem"] = *snapshot.saveProblem;
    return object;
}

std::string daemonStatusSnapshotText(const DaemonStatusSnapshot& snapshot, DateForm form) {
    return daemonStatusSnapshotText(
        snapshot, form, snapshot.plan ? std::optional<std::string>(planText(*snapshot.plan, form)) : std::nullopt);
}

namespace {

// The snapshot's text with the plan's text left for the caller: `planAt`
// gets where it goes, none when there is no plan.
std::string textAround(const DaemonStatusSnapshot& snapshot, DateForm form, bool withPlan, std::size_t& planAt,
                       std::size_t reserve) {
    std::string text;
    // Room for the plan that the caller inserts, plus 512 bytes for the other fields; a longer
    // text still works but reallocates.
    text.reserve(reserve + 512);
    json_text::ObjectWriter object(text);
    json_text::appendQuoted(object.key("version"), snapshot.version);
    json_text::appendInteger(object.key("processID"), snapshot.processID);
    object.key("startedAt") += messageText(dateToJson(snapshot.startedAt, form));
    // key() returns the whole text so far, so its size is the offset just past the plan's colon.
    // With version "1", processID 7 and a start written as 0, the text
    // {"version":"1","processID":7,"startedAt":0,"plan": gives 50. Without a plan, planAt keeps
    // the caller's value.
    if (withPlan) planAt = object.key("plan").size();
    if (snapshot.release) object.key("release") += messageText(snapshot.release->toJson(form));
    if (snapshot.damage) object.key("damage") += messageText(toJson(*snapshot.damage));
    object.key("filterHealth") += messageText(toJson(snapshot.filterHealth));
    if (snapshot.saveProblem) json_text::appendQuoted(object.key("saveProblem"), *snapshot.saveProblem);
    object.end();
    return text;
}

}  // namespace

std::string daemonStatusSnapshotText(const DaemonStatusSnapshot& snapshot, DateForm form,
                                     std::optional<std::string_view> planText) {
    std::size_t planAt = 0;
    std::string text = textAround(snapshot, form, planText.has_value(), planAt, planText ? planText->size() : 0);
    // Inserting moves only the keys after the plan, and planAt means something only when the plan
    // key was written.
    if (planText) text.insert(planAt, *planText);
    return text;
}

StatusSnapshotAround daemonStatusSnapshotAround(const DaemonStatusSnapshot& snapshot, DateForm form) {
    std::size_t planAt = 0;
    // The plan key is written even when snapshot.plan is empty, so the two parts form valid JSON
    // only with a plan's text between them. The second part starts with a comma, since
    // filterHealth always follows.
    std::string text = textAround(snapshot, form, true, planAt, 0);
    return StatusSnapshotAround{text.substr(0, planAt), text.substr(planAt)};
}

DaemonStatusSnapshot daemonStatusSnapshotFromJson(const nlohmann::json& value, DateForm form) {
    const auto& object = jr::object(value, "DaemonStatusSnapshot");
    DaemonStatusSnapshot snapshot;
    // Version, process ID and start are read without a presence check; the keys below may be
    // absent.
    snapshot.version = jr::string(object, "version");
    snapshot.processID = readInt32(object, "processID");
    snapshot.startedAt = jr::date(object, "startedAt", form);
    if (jr::has(object, "plan")) {
        snapshot.plan = jr::within("plan", [&] { return blockPlanFromJson(object.at("plan"), form); });
    }
    if (jr::has(object, "release")) {
        snapshot.release = jr::within("release", [&] { return HardLockRelease::fromJson(object.at("release"), form); });
    }
    if (jr::has(object, "damage")) {
        snapshot.damage = jr::within("damage", [&] { return daemonDamageFromJson(object.at("damage")); });
    }
    // An absent key leaves filterHealth at its default, although both writers always put it out.
    if (jr::has(object, "filterHealth")) snapshot.filterHealth = filterHealthFromJson(object.at("filterHealth"));
    if (jr::has(object, "saveProblem")) snapshot.saveProblem = jr::string(object, "saveProblem");
    return snapshot;
}

}  // namespace kestrand
