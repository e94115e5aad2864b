#include "filter/FilterService.h"

#include <exception>
#include <utility>

#include "messages/FilterPlanPush.h"
#include "messages/MessageJson.h"
#include "messages/Protocol.h"
#include "plan/PlanJson.h"
#include "plan/PlanText.h"

namespace kestrand {

FilterService::FilterService(RuleCache& cache, PushReplyMaker pushReply)
    : cache_(cache), pushReply_(std::move(pushReply)) {}

FilterService::UpdateReply FilterService::updateWithPlan(const std::optional<ipc::PeerInfo>& caller,
                                                         std::string_view data, ClockReading now) {
    if (!isRoot(caller)) {
        log_.error("A client that is not root tries to change the plan.");
        return UpdateReply{false, std::string(onlyDaemonChangesPlan)};
    }
    auto refusal = takePlan(data, now);
    if (refusal) log_.error("The filter cannot take the plan: {}", *refusal);
    bool ok = !refusal;
    auto reply = pushReply_(refusal);
    try {
        return UpdateReply{ok, messageText(toJson(reply))};
    } catch (const std::exception&) {
        return UpdateReply{ok, refusal};
    }
}

// The description of why the plan was not taken, or nothing. A failed
// save still leaves the new plan in force.
std::optional<std::string> FilterService::takePlan(std::string_view data, ClockReading now) {
    FilterPlanPush push;
    try {
        push = filterPlanPushFromJson(parseMessage(data), DateForm::number);
    } catch (const std::exception& e) {
        return std::string(e.what());
    }
    return cache_.update(std::move(push), now);
}

FilterService::ReadReply FilterService::readPlan(const std::optional<ipc::PeerInfo>& caller) {
    if (!isRoot(caller)) {
        log_.error("A client that is not root tries to read the plan.");
        return ReadReply{std::nullopt, std::string(onlyDaemonReadsPlan)};
    }
    auto plan = cache_.planCopy();
    if (!plan) return ReadReply{std::nullopt, std::string(noCopyText)};
    try {
        return ReadReply{planText(*plan, DateForm::number), std::nullopt};
    } catch (const std::exception& e) {
        log_.error("The filter cannot write its plan: {}", e.what());
        return ReadReply{std::nullopt, std::string(e.what())};
    }
}

}  // namespace kestrand
