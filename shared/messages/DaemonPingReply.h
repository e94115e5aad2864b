#pragma once
// The service's answer to a ping: who it is and which build of itself runs.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

namespace kestrand {

struct DaemonPingReply {
    std::string version;
    std::string buildNumber;
    std::int32_t processID = 0;
    // Lower-case hex SHA-256 of the executable as read at start, or
    // "unavailable".
    std::string executableFingerprint;

    friend bool operator==(const DaemonPingReply&, const DaemonPingReply&) = default;
};

nlohmann::ordered_json toJson(const DaemonPingReply& reply);
DaemonPingReply daemonPingReplyFromJson(const nlohmann::json& value);

}  // namespace kestrand
