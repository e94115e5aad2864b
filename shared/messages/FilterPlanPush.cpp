#include "messages/FilterPlanPush.h"

#include "plan/PlanJson.h"

namespace kestrand {

nlohmann::ordered_json toJson(const FilterPlanPush& push, DateForm form) {
    nlohmann::ordered_json object = toJson(push.plan, form);
    if (push.revision) object["revision"] = *push.revision;
    return object;
}

FilterPlanPush filterPlanPushFromJson(const nlohmann::json& value, DateForm form) {
    FilterPlanPush push;
    push.plan = blockPlanFromJson(value, form);
    push.revision = json_read::optionalInteger(value, "revision");
    return push;
}

}  // namespace kestrand
