#include "daemon/FilterHealthJudge.h"

namespace kestrand {

FilterHealth FilterHealthJudge::health(const std::optional<FilterPushResult>& lastResult, std::int64_t planRevision,
                                       Date now) {
    if (!lastResult) return FilterHealth::unknown;
    const double age = now.since(lastResult->time);
    if (age >= staleAfter) return FilterHealth::unknown;
    if (const auto* reply = std::get_if<FilterPushReply>(&lastResult->outcome)) {
        return ofReport(*reply, planRevision, age);
    }
    if (const auto* plain = std::get_if<FilterPushResult::ReplyWithoutReport>(&lastResult->outcome)) {
        return plain->refusal ? FilterHealth::behind : FilterHealth::unknown;
    }
    const Date since = lastResult->noAnswerSince.value_or(lastResult->time);
    return now.since(since) < graceTime ? FilterHealth::unknown : FilterHealth::notReachable;
}

FilterHealth FilterHealthJudge::ofReport(const FilterPushReply& reply, std::int64_t planRevision, double age) {
    switch (reply.provider) {
        case FilterPushReply::Provider::running:
            if (!reply.heldRevision || *reply.heldRevision != planRevision || reply.refusal) {
                return FilterHealth::behind;
            }
            // The latest plan is in force; only its copy on disk is older.
            return reply.saveProblem ? FilterHealth::heldNotSaved : FilterHealth::enforcing;
        case FilterPushReply::Provider::stopped:
            return FilterHealth::notFiltering;
        case FilterPushReply::Provider::notStarted:
            return age + reply.processAge < graceTime ? FilterHealth::unknown : FilterHealth::notFiltering;
    }
    return FilterHealth::unknown;
}

}  // namespace kestrand
