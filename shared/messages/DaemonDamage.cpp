/*
 * Writes the damage report as a JSON object and reads it back, with the recovery problem as an
 * optional key beside the required reason.
 */
#include "messages/DaemonDamage.h"

#include "platform/JsonRead.h"

namespace kestrand {

nlohmann::ordered_json toJson(const DaemonDamage& damage) {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["reason"] = damage.reason;
    // Left out when unset, not written as null.
    if (damage.recoveryProblem) object["recoveryProblem"] = *damage.recoveryProblem;
    return object;
}

DaemonDamage daemonDamageFromJson(const nlohmann::json& value) {
    const auto& object = json_read::object(value, "DaemonDamage");
    return DaemonDamage{json_read::string(object, "reason"), json_read::optionalString(object, "recoveryProblem")};
}

}  // namespace kestrand
