/*
 * Answers questions about a flow from its key alone, except for its source, which comes from a
 * lookup shared by later asks.
 */
#include "filter/linux/QueuedFlow.h"

#include "filter/linux/IpPacket.h"

namespace kestrand {

FlowProtocol QueuedFlow::protocol() const {
    switch (key_.protocol) {
    case IpPacket::tcp:
        return FlowProtocol::tcp;
    case IpPacket::udp:
        return FlowProtocol::udp;
    default:
        return FlowProtocol::other;
    }
}

std::optional<std::uint16_t> QueuedFlow::remotePort() const {
    if (protocol() == FlowProtocol::other) return std::nullopt;
    return key_.remotePort;
}

std::optional<std::string> QueuedFlow::sourceIdentifier() const {
    // A lookup once received is kept; while the finder gives none, the next ask tries again.
    if (!lookup_ && finder_) lookup_ = finder_->find(key_);
    if (!lookup_) return std::nullopt;
    return lookup_->known();
}

}  // namespace kestrand
