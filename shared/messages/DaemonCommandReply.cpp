/*
 * Carries a command reply to JSON and back. Writing has two routes that must give the same bytes:
 * toJson builds an ordered value, while the text functions append plan, release and refusal, in
 * that order, to one string. A key added or moved in one route needs the same change in the other.
 */
#include "messages/DaemonCommandReply.h"

#include "messages/MessageJson.h"
#include "plan/PlanJson.h"
#include "plan/PlanText.h"
#include "platform/JsonText.h"

namespace kestrand {

namespace jr = json_read;

nlohmann::ordered_json toJson(const DaemonCommandReply& reply, DateForm form) {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    if (reply.plan) object["plan"] = toJson(*reply.plan, form);
    if (reply.release) object["release"] = reply.release->toJson(form);
    if (reply.refusal) object["refusal"] = *reply.refusal;
    return object;
}

std::string daemonCommandReplyText(const DaemonCommandReply& reply, DateForm form) {
    // The temporary plan string lives until this return completes, and the callee copies it, so
    // the view does not dangle.
    return daemonCommandReplyText(reply, form,
                                  reply.plan ? std::optional<std::string>(planText(*reply.plan, form)) : std::nullopt);
}

std::string daemonCommandReplyText(const DaemonCommandReply& reply, DateForm form,
                                   std::optional<std::string_view> planText) {
    std::string text;
    text.reserve(planText ? planText->size() + 256 : 256);
    json_text::ObjectWriter object(text);
    // Appended as raw JSON, unquoted. An empty view still writes the key; only nullopt omits it.
    if (planText) object.key("plan") += *planText;
    if (reply.release) object.key("release") += messageText(reply.release->toJson(form));
    if (reply.refusal) json_text::appendQuoted(object.key("refusal"), *reply.refusal);
    object.end();
    return text;
}

CommandReplyAround daemonCommandReplyAround(const DaemonCommandReply& reply, DateForm form) {
    // The plan is the first key, so its text goes right after the key.
    constexpr std::string_view planKey = R"({"plan":)";
    // The empty view forces the key even without a plan. A reply with only the refusal "no"
    // becomes {"plan":,"refusal":"no"}, and cutting after the key's 8 characters leaves
    // ,"refusal":"no"} as the second part.
    const std::string text = daemonCommandReplyText(reply, form, std::string_view());
    return CommandReplyAround{std::string(planKey), text.substr(planKey.size())};
}

DaemonCommandReply daemonCommandReplyFromJson(const nlohmann::json& value, DateForm form) {
    const auto& object = jr::object(value, "DaemonCommandReply");
    DaemonCommandReply reply;
    if (jr::has(object, "plan")) {
        reply.plan = jr::within("plan", [&] { return blockPlanFromJson(object.at("plan"), form); });
    }
    if (jr::has(object, "release")) {
        reply.release = jr::within("release", [&] { return HardLockRelease::fromJson(object.at("release"), form); });
    }
    reply.refusal = jr::optionalString(object, "refusal");
    return reply;
}

}  // namespace kestrand
