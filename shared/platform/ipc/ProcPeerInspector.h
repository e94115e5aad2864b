#pragma once
// The peer of a Unix socket from SO_PEERCRED, and its executable from
// /proc/<pid>/exe. The process is pinned with a pidfd (from SO_PEERPIDFD, or
// pidfd_open on older kernels) and checked to be alive after /proc was read,
// so the executable cannot belong to a later process that reused the pid.

#include "platform/ipc/PeerInspector.h"

namespace kestrand::ipc {

class ProcPeerInspector : public PeerInspector {
public:
    std::optional<PeerInfo> inspect(int socketFd) override;
    std::optional<PeerInfo> credentials(int socketFd) override;
};

}  // namespace kestrand::ipc
