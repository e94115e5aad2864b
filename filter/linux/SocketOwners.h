#pragma once
// Which program holds the socket of a flow. Blocking and slow (it reads
// the kernel's socket tables and /proc), so only a worker thread asks.

#include <optional>
#include <string>

#include "filter/linux/FlowKey.h"

namespace kestrand {

class SocketOwners {
public:
    virtual ~SocketOwners() = default;
    // The executable path of a process that holds the local socket of the
    // flow; nothing when the socket or its holder cannot be found.
    virtual std::optional<std::string> executableOf(const FlowKey& key) = 0;
};

}  // namespace kestrand
