#pragma once
// What the filter reads from one queued IPv4 or IPv6 packet: the address
// pair, and for TCP the sequence number, the flags and the payload. Pure
// and bounded: every length in the packet is checked against the bytes at
// hand, and a packet that cannot be read is an error text, never a crash.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "filter/linux/FlowKey.h"

namespace kestrand {

struct IpPacket {
    static constexpr std::uint8_t tcp = 6;
    static constexpr std::uint8_t udp = 17;

    // The packet's source is the key's local end (queued packets are the
    // outbound ones). Ports are 0 for other protocols.
    FlowKey key;
    // Set for TCP and UDP packets whose transport header could be read.
    bool hasPorts = false;

    // TCP only.
    std::uint32_t sequence = 0;
    std::uint32_t acknowledgement = 0;
    bool syn = false;
    bool ack = false;
    bool fin = false;
    bool rst = false;
    // Urgent data: the receiver's stack takes the urgent byte out of the
    // stream its program reads.
    bool urg = false;

    // TCP only: whether the checksum matches the segment. A receiver
    // throws a segment with a wrong one away. True when it cannot be
    // checked (the first fragment of a datagram cut in pieces).
    bool checksumValid = true;

    // The transport payload (TCP or UDP data), a view into the bytes
    // given to parse().
    std::span<const std::uint8_t> payload;

    // A later fragment of a fragmented datagram: no transport header.
    bool isLaterFragment = false;

    struct Error {
        std::string reason;
    };
    static std::variant<IpPacket, Error> parse(std::span<const std::uint8_t> bytes);
    // The same for a logged copy, which may be cut off after its first
    // bytes: the payload is the part at hand, and the checksum is not
    // checked (checksumValid stays true).
    static std::variant<IpPacket, Error> parseCopy(std::span<const std::uint8_t> bytes);

private:
    static std::variant<IpPacket, Error> parseAny(std::span<const std::uint8_t> bytes, bool cutOff);
    // `whole`: the bytes are the whole transport segment, not a fragment's.
    static std::optional<Error> parseTransport(IpPacket& packet, std::span<const std::uint8_t> bytes, bool whole);
    // `cutOff`: the bytes may end before the lengths in the headers say.
    static std::variant<IpPacket, Error> parseV4(std::span<const std::uint8_t> bytes, bool cutOff);
    static std::variant<IpPacket, Error> parseV6(std::span<const std::uint8_t> bytes, bool cutOff);
};

}  // namespace kestrand
