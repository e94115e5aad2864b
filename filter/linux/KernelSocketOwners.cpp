#include "filter/linux/KernelSocketOwners.h"

namespace kestrand {

std::optional<std::string> KernelSocketOwners::executableOf(const FlowKey& key) {
    auto socket = diagnostics_.find(key);
    // Inode 0: the socket is closing and belongs to no file any more.
    if (!socket || socket->inode == 0) return std::nullopt;
    return scan_.executableHolding(socket->inode, socket->uid);
}

}  // namespace kestrand
