#include "messages/FilterPlanPush.h"

#include "plan/PlanJson.h"
#include "platform/JsonText.h"

namespace kestrand {

nlohmann::ordered_json toJson(const FilterPlanPush& push, DateForm form) {
    nlohmann::ordered_json object = toJson(push.plan, form);
    if (push.revision) object["revision"] = *push.revision;
    return object;
}

std::string filterPlanPushText(std::string_view planText, std::optional<std::int64_t> revision) {
    // The plan's object, with the revision as its last key.
    if (!revision || planText.empty()) return std::string(planText);
    std::string text;
    text.reserve(planText.size() + 32);
    text.append(planText.substr(0, planText.size() - 1));
    text += ",\"revision\":";
    json_text::appendInteger(text, *revision);
    text += '}';
    return text;
}

FilterPlanPush filterPlanPushFromJson(nlohmann::json&& value, DateForm form) {
    FilterPlanPush push;
    // The plan's reader takes only the host texts out of the value; the
    // revision beside them is still there to read.
    push.plan = blockPlanFromJson(std::move(value), form);
    push.revision = json_read::optionalInteger(value, "revision");
    return push;
}

FilterPlanPush filterPlanPushFromJson(const nlohmann::json& value, DateForm form) {
    FilterPlanPush push;
    push.plan = blockPlanFromJson(value, form);
    push.revision = json_read::optionalInteger(value, "revision");
    return push;
}

}  // namespace kestrand
