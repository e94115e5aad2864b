#pragma once
// Why a call or a connection failed. The codes are the ones the app maps to
// its statuses, so they travel unchanged from the transport to the screens.

#include <string>

namespace kestrand::ipc {

struct CallError {
    // The caller's own time-out ran out before a reply came.
    static constexpr int timedOut = -1;
    // The peer closed a working connection (crashed, restarted, stopped).
    static constexpr int interrupted = 4097;
    // No connection could be made: nothing listens, the protocol or version
    // does not match, the connection was closed by its owner.
    static constexpr int invalid = 4099;
    // The peer answered a call with an error instead of a reply: no handler
    // for the selector, a reply dropped unanswered, a message too large.
    static constexpr int replyInvalid = 4101;
    // The peer refused us: we failed its peer check.
    static constexpr int refused = 4102;

    int code = invalid;
    std::string message;

    friend bool operator==(const CallError&, const CallError&) = default;
};

}  // namespace kestrand::ipc
