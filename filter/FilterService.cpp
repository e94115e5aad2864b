/*
 * Turns a plan push or a plan read into a reply value, with decoding and encoding failures carried
 * in that value instead of thrown. Both calls check the caller before they touch the cache. A push
 * is decoded, given to the cache and answered with the listener's state; a read encodes a copy of
 * the cache's plan.
 */
#include "filter/FilterService.h"

#include <exception>
#include <utility>

#include <fmt/format.h>

#include "messages/FilterPlanPush.h"
#include "messages/MessageJson.h"
#include "messages/Protocol.h"
#include "plan/PlanJson.h"
#include "plan/PlanText.h"

namespace kestrand {

FilterService::FilterService(RuleCache& cache, PushReplyMaker pushReply)
    : cache_(cache), pushReply_(std::move(pushReply)) {}

FilterService::UpdateReply FilterService::updateWithPlan(const std::optional<ipc::PeerInfo>& caller,
                                                         std::string_view data, ClockReading now,
                                                         const Lines& lines) {
    if (!isRoot(caller)) {
        lines(LogLevel::error, "A client that is not root tries to change the plan.");
        // Plain text, not the JSON of a push reply; `data` stays unparsed, so the listener may
        // pass it empty here.
        return UpdateReply{false, std::string(onlyDaemonChangesPlan)};
    }
    FilterPlanPush push;
    std::optional<std::string> refusal;
    try {
        push = filterPlanPushFromJson(parseMessage(data), DateForm::number);
    } catch (const std::exception& e) {
        refusal = std::string(e.what());
    }
    std::optional<std::string> saveProblem;
    if (refusal) {
        lines(LogLevel::error, fmt::format("The filter cannot take the plan: {}", *refusal));
    } else {
        // A failed save still leaves the new plan in force: the plan is
        // taken, and the reply says apart that it is not on disk.
        saveProblem = cache_.update(std::move(push), now);
        if (saveProblem) lines(LogLevel::error, fmt::format("The filter cannot save the plan: {}", *saveProblem));
    }
    const bool ok = !refusal;
    // Asked for after the update, because the listener reads the cache's revision while building
    // the reply. `refusal` is copied, as the fallback below still needs it.
    auto reply = pushReply_(refusal);
    reply.saveProblem = saveProblem;
    try {
        return UpdateReply{ok, messageText(toJson(reply))};
    } catch (const std::exception&) {
        // A taken plan has no refusal, so this answers ok without text, and a save problem then
        // shows only in the log.
        return UpdateReply{ok, refusal};
    }
}

FilterService::ReadReply FilterService::readPlan(const std::optional<ipc::PeerInfo>& caller, const Lines& lines) {
    if (!isRoot(caller)) {
        lines(LogLevel::error, "A client that is not root tries to read the plan.");
        return ReadReply{std::nullopt, std::string(onlyDaemonReadsPlan)};
    }
    auto plan = cache_.planCopy();
    if (!plan) return ReadReply{std::nullopt, std::string(noCopyText)};
    try {
        return ReadReply{planText(*plan, DateForm::number), std::nullopt};
    } catch (const std::exception& e) {
        lines(LogLevel::error, fmt::format("The filter cannot write its plan: {}", e.what()));
        return ReadReply{std::nullopt, std::string(e.what())};
    }
}

}  // namespace kestrand
