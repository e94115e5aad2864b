/*
 * Writes a dropped flow as a JSON object and reads it back; the host is always written, while an
 * unknown source leaves its key out instead of writing null.
 */
#include "messages/FilterBlockEvent.h"

#include "platform/JsonRead.h"

namespace kestrand {

nlohmann::ordered_json toJson(const FilterBlockEvent& event) {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["host"] = event.host;
    if (event.sourceID) object["sourceID"] = *event.sourceID;
    return object;
}

FilterBlockEvent filterBlockEventFromJson(const nlohmann::json& value) {
    const auto& object = json_read::object(value, "FilterBlockEvent");
    return FilterBlockEvent{json_read::string(object, "host"), json_read::optionalString(object, "sourceID")};
}

}  // namespace kestrand
