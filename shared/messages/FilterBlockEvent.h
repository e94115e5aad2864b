#pragma once
// One dropped flow, as the filter reports it to its subscribers.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace kestrand {

struct FilterBlockEvent {
    std::string host;
    // The executable path of the program that opened the flow, when known.
    std::optional<std::string> sourceID;

    friend bool operator==(const FilterBlockEvent&, const FilterBlockEvent&) = default;
};

nlohmann::ordered_json toJson(const FilterBlockEvent& event);
FilterBlockEvent filterBlockEventFromJson(const nlohmann::json& value);

}  // namespace kestrand
