#pragma once
// The netlink messages between the filter and the kernel's packet queue:
// reading the queue's datagrams (packets and acknowledgements) and writing
// its configuration and verdicts. Pure: bytes in, bytes out. A message that
// cannot be read is reported as an error text and the rest of the datagram
// is still read.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "filter/linux/PacketVerdict.h"
#include "filter/linux/QueuedPacket.h"

namespace kestrand {

class QueueMessages {
public:
    // The answer to a request sent with an acknowledgement asked for.
    struct Acknowledgement {
        std::uint32_t sequence = 0;
        int error = 0;  // 0: done; else the errno of the refusal
    };

    struct Received {
        std::vector<QueuedPacket> packets;  // views into the datagram
        std::vector<Acknowledgement> acknowledgements;
        std::vector<std::string> errors;
    };

    // Queue flags: packets pass when the queue is full or they cannot be
    // delivered; segmentation-offload packets come whole; a local socket's
    // packets carry its account.
    static constexpr std::uint32_t failOpen = 1u << 0;
    static constexpr std::uint32_t wholeOffloadPackets = 1u << 2;
    static constexpr std::uint32_t socketAccounts = 1u << 3;

    static constexpr std::uint32_t acceptVerdict = 1;  // NF_ACCEPT
    static constexpr std::uint32_t dropVerdict = 0;    // NF_DROP

    // The datagram's bytes must be aligned for netlink headers (any
    // buffer from the heap is).
    static Received read(std::span<const std::uint8_t> datagram);

    // Configuration requests; each asks for an acknowledgement under
    // `sequence`.
    static std::vector<std::uint8_t> bind(std::uint16_t queue, std::uint32_t sequence);
    static std::vector<std::uint8_t> copyPackets(std::uint16_t queue, std::uint32_t sequence, std::uint32_t range);
    static std::vector<std::uint8_t> maximumLength(std::uint16_t queue, std::uint32_t sequence, std::uint32_t packets);
    static std::vector<std::uint8_t> flags(std::uint16_t queue, std::uint32_t sequence, std::uint32_t flags);

    // One verdict message per packet, all in one datagram.
    static std::vector<std::uint8_t> verdicts(std::uint16_t queue, std::span<const PacketVerdict> verdicts);
};

}  // namespace kestrand
