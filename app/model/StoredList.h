#pragma once
// One list as the list file keeps it. A built-in list keeps only what the
// user changed (added entries, apps, switched-off entries), never its
// shipped host list, name, colour or mark, so a new host list shipped with
// the app takes effect at once.

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "app/model/BlockedApp.h"
#include "platform/Uuid.h"

namespace kestrand {

struct StoredList {
    Uuid id;
    bool isBuiltIn = false;
    std::optional<std::string> name;   // own lists only
    std::optional<std::string> color;  // own lists only: the colour's raw word
    std::vector<std::string> sites;    // built-in: only the user's additions
    std::vector<BlockedApp> apps;
    std::vector<std::string> disabledSites;  // sorted by code points
    std::vector<std::string> disabledApps;   // sorted by code points

    friend bool operator==(const StoredList&, const StoredList&) = default;

    // Keys in sorted order; absent name and colour are left out.
    nlohmann::json toJson() const;
    // Every key but "name" and "color" is required; a missing key or a
    // wrong type anywhere throws DecodeError (platform/JsonRead.h).
    static StoredList fromJson(const nlohmann::json& value);
};

}  // namespace kestrand
