#pragma once
// The netlink messages between the filter and the kernel's packet log
// (nfnetlink_log): reading the copies it sends and writing the requests
// that bind and set up one group. Pure: bytes in, bytes out. A message that
// cannot be read is an error text and the rest of the datagram is still
// read; since its copy is lost, it counts as a loss too.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "filter/linux/QueueMessages.h"
#include "filter/linux/QueuedPacket.h"

namespace kestrand {

class LogMessages {
public:
    using Acknowledgement = QueueMessages::Acknowledgement;

    // The sequence number the next copy should carry; none before the
    // first copy is read.
    struct Sequence {
        std::optional<std::uint32_t> next;
    };

    struct Received {
        std::vector<QueuedPacket> packets;  // views into the datagram
        std::vector<Acknowledgement> acknowledgements;
        std::vector<std::string> errors;
        // A copy was skipped (a gap in the sequence numbers), came without
        // a sequence number, or could not be read.
        bool lost = false;
    };

    // Group flag: each copy carries the group's own sequence number.
    static constexpr std::uint16_t sequenceNumbers = 0x0001;

    // The datagram's bytes must be aligned for netlink headers (any
    // buffer from the heap is). `sequence` is carried from one datagram to
    // the next.
    static Received read(std::span<const std::uint8_t> datagram, Sequence& sequence);

    // Configuration requests for one group; each asks for an
    // acknowledgement under `sequence`.
    static std::vector<std::uint8_t> bind(std::uint16_t group, std::uint32_t sequence);
    static std::vector<std::uint8_t> unbind(std::uint16_t group, std::uint32_t sequence);
    static std::vector<std::uint8_t> copyPackets(std::uint16_t group, std::uint32_t sequence, std::uint32_t range);
    static std::vector<std::uint8_t> threshold(std::uint16_t group, std::uint32_t sequence, std::uint32_t copies);
    static std::vector<std::uint8_t> flags(std::uint16_t group, std::uint32_t sequence, std::uint16_t flags);
};

}  // namespace kestrand
