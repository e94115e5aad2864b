/*
 * Writes a blocked app to JSON, reads it back and hashes it; the three keys must stay the same in
 * both directions.
 */
#include "app/model/BlockedApp.h"

#include "platform/JsonRead.h"

namespace kestrand {

nlohmann::json BlockedApp::toJson() const {
    // The keys' alphabetical order is also the order of the fields.
    return nlohmann::json{{"bundleID", bundleID}, {"name", name}, {"path", path}};
}

BlockedApp BlockedApp::fromJson(const nlohmann::json& value) {
    const auto& obj = json_read::object(value, "app");
    return BlockedApp{json_read::string(obj, "bundleID"), json_read::string(obj, "name"),
                      json_read::string(obj, "path")};
}

}  // namespace kestrand

std::size_t std::hash<kestrand::BlockedApp>::operator()(const kestrand::BlockedApp& app) const noexcept {
    std::hash<std::string> h;
    std::size_t seed = h(app.bundleID);
    for (const auto* field : {&app.name, &app.path}) {
        // The running seed is mixed into each step, so the position of a field counts and swapping
        // name and path normally changes the hash.
        seed ^= h(*field) + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2);
    }
    return seed;
}
