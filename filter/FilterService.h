#pragma once
// The answers to the filter protocol's calls on one connection, without
// the socket: the listener hands in the caller (read once at accept) and
// the call's argument, and sends back what comes out. Reading or changing
// the plan is for root only; a call without a known caller counts as not
// root.
//
// Every line a call writes goes through the call's `Lines`, which the
// listener holds to the caller's account's share of lines, like the lines
// about its connection: a caller that repeats a refused call as fast as it
// can leaves a few lines and a count, not a line a call.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "filter/ClockReading.h"
#include "filter/RuleCache.h"
#include "messages/FilterPushReply.h"
#include "platform/Log.h"
#include "platform/ipc/PeerInfo.h"

namespace kestrand {

class FilterService {
public:
    // Builds the push reply from the listener's state around a refusal.
    using PushReplyMaker = std::function<FilterPushReply(std::optional<std::string> refusal)>;
    // Writes one line of a call at a level.
    using Lines = std::function<void(LogLevel level, std::string_view line)>;

    struct UpdateReply {
        bool ok = false;
        std::optional<std::string> text;
        friend bool operator==(const UpdateReply&, const UpdateReply&) = default;
    };

    struct ReadReply {
        std::optional<std::string> data;   // the plan's JSON
        std::optional<std::string> error;  // why there is none
        friend bool operator==(const ReadReply&, const ReadReply&) = default;
    };

    static constexpr std::string_view noCopyText = "The network filter has no copy of the plan.";

    FilterService(RuleCache& cache, PushReplyMaker pushReply);

    // updateWithPlan:reply: with the JSON of a FilterPlanPush.
    UpdateReply updateWithPlan(const std::optional<ipc::PeerInfo>& caller, std::string_view data, ClockReading now,
                               const Lines& lines);
    // readPlanWithReply:
    ReadReply readPlan(const std::optional<ipc::PeerInfo>& caller, const Lines& lines);

    static bool isRoot(const std::optional<ipc::PeerInfo>& caller) { return caller && caller->isRoot(); }

private:
    RuleCache& cache_;
    PushReplyMaker pushReply_;
};

}  // namespace kestrand
