#pragma once
// Settings of a Server beyond its protocol name and peer requirement.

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
};

}  // namespace kestrand::ipc
