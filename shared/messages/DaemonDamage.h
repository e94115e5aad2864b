#pragma once
// Why the service's saved plan is unusable, and what went wrong in taking
// it back; while the service holds one it refuses every change.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace kestrand {

struct DaemonDamage {
    std::string reason;
    std::optional<std::string> recoveryProblem;

    friend bool operator==(const DaemonDamage&, const DaemonDamage&) = default;
};

nlohmann::ordered_json toJson(const DaemonDamage& damage);
// DecodeError when it is no object or "reason" is missing or not text.
DaemonDamage daemonDamageFromJson(const nlohmann::json& value);

}  // namespace kestrand
