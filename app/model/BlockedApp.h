#pragma once
// One app in a list: the identifier that blocking uses, with the name and
// location the screens show. On Linux the identifier is the app's
// desktop-file id and the path is its desktop entry file.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kestrand {

struct BlockedApp {
    std::string bundleID;
    std::string name;
    std::string path;

    friend bool operator==(const BlockedApp&, const BlockedApp&) = default;

    // {"bundleID", "name", "path"}: all three written; all three required
    // and text on reading, else DecodeError (platform/JsonRead.h).
    nlohmann::json toJson() const;
    static BlockedApp fromJson(const nlohmann::json& value);

    // The installed apps of this user's desktop, sorted by name (see
    // InstalledApps); what readInstalledApps() returns.
    static std::vector<BlockedApp> scanInstalledApps();
};

}  // namespace kestrand

template <>
struct std::hash<kestrand::BlockedApp> {
    std::size_t operator()(const kestrand::BlockedApp& app) const noexcept;
};
