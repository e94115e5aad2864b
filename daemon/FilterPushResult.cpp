/*
 * Turns the answer to a plan push into an outcome, and folds that outcome into the result kept
 * from the pushes before it. The text is tried as a report first, and the flag decides only when
 * that fails.
 */
#include "daemon/FilterPushResult.h"

#include "messages/MessageJson.h"

namespace kestrand {

FilterPushResult::Outcome FilterPushResult::outcomeOfReply(bool ok, const std::optional<std::string>& text) {
    if (text) {
        try {
            return filterPushReplyFromJson(parseMessage(*text));
        } catch (const std::exception&) {
            // Not a report: an older filter, or a plain refusal text.
        }
    }
    if (ok) return ReplyWithoutReport{};
    // A refusal is set even when no text came, so refusalOf cannot mistake this answer for an
    // accepted plan.
    return ReplyWithoutReport{text ? *text : std::string(noReason)};
}

std::optional<std::string> FilterPushResult::refusalOf(const Outcome& outcome) {
    if (const auto* reply = std::get_if<FilterPushReply>(&outcome)) return reply->refusal;
    if (const auto* plain = std::get_if<ReplyWithoutReport>(&outcome)) return plain->refusal;
    return std::nullopt;
}

FilterPushResult FilterPushResult::recorded(const std::optional<FilterPushResult>& previous, Outcome outcome,
                                            Date time) {
    std::optional<Date> since;
    if (std::holds_alternative<NoAnswer>(outcome)) {
        // Failures at 10:00 and 10:01 both give 10:00; an answer between them would make it 10:01.
        since = previous && previous->noAnswerSince ? previous->noAnswerSince : std::optional<Date>(time);
    }
    return FilterPushResult{std::move(outcome), time, since};
}

}  // namespace kestrand
