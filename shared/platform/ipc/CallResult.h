#pragma once
// The outcome of one call: the reply's values (a JSON array) or an error.

#include <utility>
#include <variant>

#include "platform/ipc/CallError.h"
#include "platform/ipc/Envelope.h"

namespace kestrand::ipc {

class CallResult {
public:
    CallResult(Json values) : outcome_(std::move(values)) {}  // NOLINT: implicit on purpose
    CallResult(CallError error) : outcome_(std::move(error)) {}  // NOLINT

    bool ok() const { return std::holds_alternative<Json>(outcome_); }
    // The reply's "res" array; only when ok().
    const Json& values() const { return std::get<Json>(outcome_); }
    // Only when !ok().
    const CallError& error() const { return std::get<CallError>(outcome_); }

private:
    std::variant<Json, CallError> outcome_;
};

}  // namespace kestrand::ipc
