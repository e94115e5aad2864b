#pragma once
// Reads the credentials of a connected Unix socket's peer. The Linux form is
// ProcPeerInspector (SO_PEERCRED and /proc); tests use a fake that returns
// whatever peer the test needs.

#include <optional>

#include "platform/ipc/PeerInfo.h"

namespace kestrand::ipc {

class PeerInspector {
public:
    virtual ~PeerInspector() = default;
    // Called once per accepted connection, on the accepting thread. Nullopt
    // when the socket carries no credentials at all.
    virtual std::optional<PeerInfo> inspect(int socketFd) = 0;
    // The peer's pid, uid and gid alone (no executable), cheap enough to
    // read for every connection of a flood before anything else is done
    // for it. By default the whole inspection.
    virtual std::optional<PeerInfo> credentials(int socketFd) { return inspect(socketFd); }
};

}  // namespace kestrand::ipc
