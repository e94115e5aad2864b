#pragma once
// Settings of a Server beyond its protocol name and peer requirement.

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "platform/ipc/ConnectionLimits.h"
#include "platform/ipc/FrameBudget.h"
#include "platform/ipc/PeerInspector.h"

namespace kestrand::ipc {

struct ServerOptions {
    ConnectionLimits limits;
    // Log category of the program that serves ("daemon", "filter").
    std::string logCategory = "ipc";
    // How peers are read; null means the Linux ProcPeerInspector.
    std::shared_ptr<PeerInspector> inspector;
    // A peer that has not said hello by then is closed, so idle connections
    // cannot pile up and use every descriptor of the process.
    std::chrono::milliseconds helloTimeout{10000};
    // Open connections (greeting or welcomed) one user may hold at once; a
    // further one is closed at accept. Every local account can reach the
    // sockets, so without a cap one account could use every descriptor of
    // the process and lock out the others.
    std::size_t maxConnectionsPerUser = 32;
    // A welcomed connection that sends nothing for this long is closed;
    // none: a welcomed connection may stay silent (a subscriber waiting for
    // events). A connection may ask to stay while silent (keepWhileSilent).
    // Neither this nor the hello time-out counts time that a frame waits
    // for room or is read at the budget's floor pace.
    std::optional<std::chrono::milliseconds> idleTimeout = std::nullopt;
    // Bytes of incoming frames held at once: each account's own room, the
    // shared places for large frames, and the pace a frame must keep (see
    // FrameBudget), so that no account can make the server read, parse and
    // keep more than that, nor keep another account from being served.
    FrameBudgetLimits budget;
};

}  // namespace kestrand::ipc
