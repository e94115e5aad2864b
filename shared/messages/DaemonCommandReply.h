#pragma once
// The service's answer to every command: the plan and release request
// after it, and the refusal when it was not carried out. While the saved
// plan is unusable the reply holds only the refusal.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "plan/BlockPlan.h"
#include "plan/HardLockRelease.h"
#include "platform/JsonRead.h"

namespace kestrand {

struct DaemonCommandReply {
    std::optional<BlockPlan> plan;
    std::optional<HardLockRelease> release;
    std::optional<std::string> refusal;

    friend bool operator==(const DaemonCommandReply&, const DaemonCommandReply&) = default;
};

nlohmann::ordered_json toJson(const DaemonCommandReply& reply, DateForm form);
// The bytes of messageText(toJson(reply, form)), written without the JSON
// value: the plan may be a large one.
std::string daemonCommandReplyText(const DaemonCommandReply& reply, DateForm form);
// The same with the plan given as its text (plan/PlanText.h, in `form`)
// instead of reply.plan, which is left out: none when there is no plan.
std::string daemonCommandReplyText(const DaemonCommandReply& reply, DateForm form,
                                   std::optional<std::string_view> planText);
// The reply's text as daemonCommandReplyText(reply, form, planText) writes
// it, before and after the plan's text: the plan is written by its keeper,
// once per plan, and the reply around it.
struct CommandReplyAround {
    std::string before;
    std::string after;
};
CommandReplyAround daemonCommandReplyAround(const DaemonCommandReply& reply, DateForm form);
// Every key is optional; a present one of the wrong form still fails.
DaemonCommandReply daemonCommandReplyFromJson(const nlohmann::json& value, DateForm form);

}  // namespace kestrand
