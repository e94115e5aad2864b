/*
 * Maps one stored list to a JSON object and back. The two methods must agree on keys and types,
 * because reading is strict: a key added as required in fromJson() would make files written before
 * it unreadable.
 */
#include "app/model/StoredList.h"

#include <string>

#include "platform/JsonRead.h"

namespace kestrand {

nlohmann::json StoredList::toJson() const {
    // nlohmann::json keeps object keys sorted, which is the order the file
    // is written in.
    nlohmann::json appsJson = nlohmann::json::array();
    for (const BlockedApp& app : apps) appsJson.push_back(app.toJson());
    nlohmann::json result{
        {"id", id.text()},
        {"isBuiltIn", isBuiltIn},
        {"sites", sites},
        {"apps", std::move(appsJson)},
        {"disabledSites", disabledSites},
        {"disabledApps", disabledApps},
    };
    // An absent value leaves its key out instead of writing null; optionalString() below reads the
    // missing key back as absent.
    if (name) result["name"] = *name;
    if (color) result["color"] = *color;
    return result;
}

StoredList StoredList::fromJson(const nlohmann::json& value) {
    const auto& obj = json_read::object(value, "list");
    StoredList list;
    list.id = json_read::uuid(obj, "id");
    list.isBuiltIn = json_read::boolean(obj, "isBuiltIn");
    list.name = json_read::optionalString(obj, "name");
    list.color = json_read::optionalString(obj, "color");
    list.sites = json_read::strings(obj, "sites");
    const auto& apps = json_read::required(obj, "apps");
    if (!apps.is_array()) throw DecodeError("apps: expected an array");
    // The index loop exists for the error text: a bad second app is reported under "apps[1]."
    // before decoded() adds the list's position.
    for (std::size_t i = 0; i < apps.size(); ++i) {
        try {
            list.apps.push_back(BlockedApp::fromJson(apps[i]));
        } catch (const DecodeError& e) {
            throw DecodeError("apps[" + std::to_string(i) + "]." + e.what());
        }
    }
    list.disabledSites = json_read::strings(obj, "disabledSites");
    list.disabledApps = json_read::strings(obj, "disabledApps");
    return list;
}

}  // namespace kestrand
