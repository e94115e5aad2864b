#include "filter/linux/KernelSocketOwners.h"

namespace kestrand {

FlowSource KernelSocketOwners::sourceOf(const FlowKey& key) {
    auto socket = diagnostics_.find(key);
    // Inode 0: the socket is closing and belongs to no file any more; the
    // kernel then names no owner either (a waiting socket reads as root).
    if (!socket || socket->inode == 0) return {};
    return FlowSource{scan_.executableHolding(socket->inode, socket->uid), socket->uid};
}

}  // namespace kestrand
