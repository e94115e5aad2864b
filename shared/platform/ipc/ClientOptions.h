#pragma once
// What a Client connects to and whom it tells about events and its end.

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>

#include "platform/ipc/CallError.h"
#include "platform/ipc/ConnectionLimits.h"
#include "platform/ipc/Envelope.h"

namespace kestrand::ipc {

struct ClientOptions {
    std::string socketPath;
    std::string protocol;
    ConnectionLimits limits;
    std::string logCategory = "ipc";
    // The user that must run the server behind socketPath (read from the
    // socket's peer credentials once connected); root for the installed
    // service and filter, so a socket put in place by anyone else is never
    // talked to. None: any user (tests that serve as themselves).
    std::optional<uid_t> serverUser = uid_t{0};
    // An event from the server ({"t":"event",...}); on the client's strand.
    std::function<void(const std::string& selector, const Json& args)> onEvent;
    // The connection ended: 4097 interrupted (the peer closed a working
    // connection), 4099 invalid (no connection could be made, the protocol
    // does not match, or close() was called), 4102 refused by the peer's
    // check. Called once, on the client's strand, after the pending calls
    // have had their callbacks.
    std::function<void(const CallError& error)> onClosed;
};

}  // namespace kestrand::ipc
