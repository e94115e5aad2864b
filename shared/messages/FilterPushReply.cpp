/*
 * Writes and reads the filter's answer to a plan push. Optional fields are left out when they hold
 * nothing, while the provider and the process age are always written. The provider words come from
 * one switch, which the reverse lookup also searches.
 */
#include "messages/FilterPushReply.h"

#include <fmt/format.h>

#include <cmath>

#include "platform/JsonRead.h"

namespace kestrand {

std::string_view FilterPushReply::rawValue(Provider provider) {
    switch (provider) {
        case Provider::notStarted: return "notStarted";
        case Provider::running: return "running";
        case Provider::stopped: return "stopped";
    }
    return "notStarted";
}

std::optional<FilterPushReply::Provider> FilterPushReply::providerFromRaw(std::string_view word) {
    // A provider missing from this list would still be written, but the reader would then refuse
    // the reply.
    for (auto provider : {Provider::notStarted, Provider::running, Provider::stopped}) {
        if (rawValue(provider) == word) return provider;
    }
    return std::nullopt;
}

nlohmann::ordered_json toJson(const FilterPushReply& reply) {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    // The test is for presence, not value: revision 0 is written as 0 and stays distinct from
    // holding none.
    if (reply.heldRevision) object["heldRevision"] = *reply.heldRevision;
    if (reply.refusal) object["refusal"] = *reply.refusal;
    object["provider"] = std::string(FilterPushReply::rawValue(reply.provider));
    // JSON has no NaN or infinity; an age that is not finite says nothing.
    object["processAge"] = std::isfinite(reply.processAge) ? reply.processAge : 0.0;
    if (reply.saveProblem) object["saveProblem"] = *reply.saveProblem;
    return object;
}

FilterPushReply filterPushReplyFromJson(const nlohmann::json& value) {
    const auto& object = json_read::object(value, "FilterPushReply");
    FilterPushReply reply;
    reply.heldRevision = json_read::optionalInteger(object, "heldRevision");
    reply.refusal = json_read::optionalString(object, "refusal");
    const std::string word = json_read::string(object, "provider");
    const auto provider = FilterPushReply::providerFromRaw(word);
    // Matching is exact, so "Stopped" with a capital S throws here and no partly filled reply is
    // returned.
    if (!provider) throw DecodeError(fmt::format("\"provider\" has the unknown value \"{}\"", word));
    reply.provider = *provider;
    reply.processAge = json_read::number(object, "processAge");
    reply.saveProblem = json_read::optionalString(object, "saveProblem");
    return reply;
}

}  // namespace kestrand
