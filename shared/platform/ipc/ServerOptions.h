#pragma once
// Settings of a Server beyond its protocol name and peer requirement.

#include <chrono>
#include <memory>
#include <string>

#include "platform/ipc/ConnectionLimits.h"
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
};

}  // namespace kestrand::ipc
