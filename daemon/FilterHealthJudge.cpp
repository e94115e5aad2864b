/*
 * Maps the latest push outcome to one health value in two stages. ofOutcome weighs the outcome's
 * kind and age and passes a full report on to ofReport; health then softens the verdict to
 * waitingForCopy while a revision is awaited, unless settles finds that the outcome already
 * answers for it. Nothing is stored, so equal arguments give equal verdicts.
 */
#include "daemon/FilterHealthJudge.h"

namespace kestrand {

FilterHealth FilterHealthJudge::health(const std::optional<FilterPushResult>& lastResult, std::int64_t planRevision,
                                       Date now, std::optional<Date> awaitedSince) {
    const FilterHealth judged = ofOutcome(lastResult, planRevision, now);
    if (!awaitedSince || (lastResult && settles(lastResult->outcome, planRevision))) return judged;
    // Nothing else is known: the plan waits for the filter.
    if (judged == FilterHealth::unknown) return FilterHealth::waitingForCopy;
    // An older plan answered: behind only once the new one had its time.
    if (judged == FilterHealth::behind && now.since(*awaitedSince) < graceTime) return FilterHealth::waitingForCopy;
    return judged;
}

bool FilterHealthJudge::settles(const FilterPushResult::Outcome& outcome, std::int64_t planRevision) {
    if (const auto* reply = std::get_if<FilterPushReply>(&outcome)) {
        // An empty heldRevision equals no number, so such a reply settles nothing unless it
        // refuses.
        return reply->refusal || reply->heldRevision == planRevision;
    }
    if (const auto* plain = std::get_if<FilterPushResult::ReplyWithoutReport>(&outcome)) {
        return plain->refusal.has_value();
    }
    return false;
}

FilterHealth FilterHealthJudge::ofOutcome(const std::optional<FilterPushResult>& lastResult,
                                          std::int64_t planRevision, Date now) {
    if (!lastResult) return FilterHealth::unknown;
    const double age = now.since(lastResult->time);
    // Checked before the outcome's kind, so at 75 seconds even a refusal fades to unknown.
    if (age >= staleAfter) return FilterHealth::unknown;
    if (const auto* reply = std::get_if<FilterPushReply>(&lastResult->outcome)) {
        return ofReport(*reply, planRevision, age);
    }
    if (const auto* plain = std::get_if<FilterPushResult::ReplyWithoutReport>(&lastResult->outcome)) {
        return plain->refusal ? FilterHealth::behind : FilterHealth::unknown;
    }
    // Counts from the start of the silence where known: silent for 50 seconds with a result 1
    // second old is notReachable.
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
            // processAge dates from the reply, so age brings it up to now: 30 + 10 is still
            // unknown, 30 + 20 is notFiltering.
            return age + reply.processAge < graceTime ? FilterHealth::unknown : FilterHealth::notFiltering;
    }
    // Reached only by a provider value outside the cases above.
    return FilterHealth::unknown;
}

}  // namespace kestrand
