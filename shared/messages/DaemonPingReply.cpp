/*
 * Writes the ping reply as a JSON object in a fixed key order and reads it back by the same four
 * names, none of them optional.
 */
#include "messages/DaemonPingReply.h"

#include "messages/MessageJson.h"
#include "platform/JsonRead.h"

namespace kestrand {

nlohmann::ordered_json toJson(const DaemonPingReply& reply) {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["version"] = reply.version;
    object["buildNumber"] = reply.buildNumber;
    object["processID"] = reply.processID;
    object["executableFingerprint"] = reply.executableFingerprint;
    return object;
}

DaemonPingReply daemonPingReplyFromJson(const nlohmann::json& value) {
    const auto& object = json_read::object(value, "DaemonPingReply");
    DaemonPingReply reply;
    // A missing or wrongly typed text field throws DecodeError, so the caller gets no half-filled
    // reply.
    reply.version = json_read::string(object, "version");
    reply.buildNumber = json_read::string(object, "buildNumber");
    reply.processID = readInt32(object, "processID");
    reply.executableFingerprint = json_read::string(object, "executableFingerprint");
    return reply;
}

}  // namespace kestrand
