#pragma once
// What the latest plan push to the filter got: the filter's report, an
// answer without a readable report, or no answer at all. The service's
// verdict on the filter's health is worked out from this alone.

#include <optional>
#include <string>
#include <variant>

#include "messages/FilterPushReply.h"
#include "platform/Date.h"

namespace kestrand {

struct FilterPushResult {
    // The filter answered, but its text was no report; `refusal` is set
    // when the answer said the plan was not taken.
    struct ReplyWithoutReport {
        std::optional<std::string> refusal;
        friend bool operator==(const ReplyWithoutReport&, const ReplyWithoutReport&) = default;
    };
    // The push failed, or got no answer in time.
    struct NoAnswer {
        friend bool operator==(const NoAnswer&, const NoAnswer&) = default;
    };
    using Outcome = std::variant<FilterPushReply, ReplyWithoutReport, NoAnswer>;

    static constexpr const char* noReason = "no reason";

    Outcome outcome;
    Date time;
    // For a no-answer outcome: since when pushes have had no answer.
    std::optional<Date> noAnswerSince;

    friend bool operator==(const FilterPushResult&, const FilterPushResult&) = default;

    // The outcome of an answer: the report when the text decodes as one,
    // else an answer without report that carries the text as its refusal
    // when the flag says the plan was not taken.
    static Outcome outcomeOfReply(bool ok, const std::optional<std::string>& text);

    // The refusal an outcome carries, if any.
    static std::optional<std::string> refusalOf(const Outcome& outcome);

    // The result to keep after recording `outcome` at `time`: a run of
    // no-answer outcomes keeps the time of its first one; any answer ends
    // the run.
    static FilterPushResult recorded(const std::optional<FilterPushResult>& previous, Outcome outcome, Date time);
};

}  // namespace kestrand
