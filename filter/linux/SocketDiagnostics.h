#pragma once
// Finds the local socket of a flow by its exact address pair through the
// kernel's socket diagnostics (NETLINK_SOCK_DIAG, inet_diag): its inode
// and owner. Works only in the network namespace the flow lives in, which
// is the filter's own.

#include <sys/types.h>

#include <cstdint>
#include <optional>

#include "filter/linux/FlowKey.h"

namespace kestrand {

class SocketDiagnostics {
public:
    struct Socket {
        std::uint64_t inode = 0;
        uid_t uid = 0;
    };

    SocketDiagnostics() = default;
    SocketDiagnostics(const SocketDiagnostics&) = delete;
    SocketDiagnostics& operator=(const SocketDiagnostics&) = delete;
    ~SocketDiagnostics();

    // Nothing when the socket is gone or the kernel cannot be asked.
    std::optional<Socket> find(const FlowKey& key);

private:
    bool ensureOpen();

    int fd_ = -1;
    std::uint32_t sequence_ = 0;
};

}  // namespace kestrand
