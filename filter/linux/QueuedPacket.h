#pragma once
// One packet as the kernel's queue hands it to the filter. The bytes are a
// view into the buffer it was received in and live only as long as that.

#include <cstdint>
#include <optional>
#include <span>

#include "filter/linux/FlowKey.h"

namespace kestrand {

struct QueuedPacket {
    // Connection-tracking state of the packet, as the kernel numbers it.
    enum class Conntrack : std::uint32_t {
        established = 0,
        related = 1,
        newConnection = 2,
        establishedReply = 3,
        relatedReply = 4,
    };

    std::uint32_t id = 0;
    std::uint16_t hardwareProtocol = 0;  // 0x0800 IPv4, 0x86dd IPv6
    std::uint32_t mark = 0;
    std::optional<std::uint32_t> conntrack;  // a Conntrack value when known
    // The account of the local socket that sent it; none for a packet this
    // machine forwards.
    std::optional<std::uint32_t> uid;
    // The index of the interface it came in through: named for every
    // packet this machine forwards, none for one a local program sends.
    std::optional<std::uint32_t> inInterface;
    std::span<const std::uint8_t> bytes;     // the IP packet
    // A copy of a server's answer whose connection was looked up
    // (ConnectionTracking::originalOf): that connection's original
    // direction as a flow's key, its source the local end, before any
    // address translation. None when it was not looked up or not found.
    std::optional<FlowKey> connection;

    bool isReply() const {
        return conntrack && *conntrack >= static_cast<std::uint32_t>(Conntrack::establishedReply) &&
               *conntrack <= static_cast<std::uint32_t>(Conntrack::relatedReply);
    }
};

}  // namespace kestrand
