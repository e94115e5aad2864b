/*
 * Turns the raw bytes of an IP packet into addresses, ports, TCP fields and a view of the payload,
 * or into an error text. The two public entry points differ only in the cutOff flag they hand to
 * parseAny(), which picks the IP version. parseV4() and parseV6() settle where the packet ends and
 * where the transport header starts, then pass that slice to parseTransport(). A later fragment
 * returns before that step, with hasPorts false and an empty payload. Lengths are checked before
 * the bytes behind them are read, since indexing and subspan() check nothing themselves.
 */
#include "filter/linux/IpPacket.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

#include <fmt/format.h>

namespace kestrand {

namespace {

// The shortest header of each kind. They are the floor for the bytes at hand before fixed offsets
// are read; for IPv4 and TCP a length field in the header then says where it really ends.
constexpr std::size_t ipv4HeaderLength = 20;
constexpr std::size_t ipv6HeaderLength = 40;
constexpr std::size_t tcpHeaderLength = 20;
constexpr std::size_t udpHeaderLength = 8;

// Reads network byte order, high byte first, so 0x12 0x34 gives 0x1234 on any machine. Like
// read32(), it checks no bounds: the caller must know that the bytes are there.
std::uint16_t read16(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

std::uint32_t read32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 | std::uint32_t{bytes[at + 2]} << 8 |
           std::uint32_t{bytes[at + 3]};
}

// The ones' complement sum of `bytes` as 16-bit words, an odd last byte
// padded with zero, added to `sum`. Every segment's payload is summed, so
// four bytes are added at a time in the machine's byte order: a ones'
// complement sum taken in either order is the other's with its two bytes
// swapped, so folded to 16 bits and swapped back it is the same sum.
std::uint64_t addWords(std::uint64_t sum, std::span<const std::uint8_t> bytes) {
    std::uint64_t machineOrder = 0;
    std::size_t i = 0;
    for (; i + 4 <= bytes.size(); i += 4) {
        std::uint32_t word = 0;
        // Copied, not read through a cast pointer, because the bytes may start at an address that
        // is not aligned for a 32-bit read.
        std::memcpy(&word, bytes.data() + i, sizeof word);
        // The upper half of the 64-bit total gathers the carries until the fold below. Whole
        // 32-bit words may be added because 65536 leaves 1 modulo 65535, so both halves of a word
        // count alike.
        machineOrder += word;
    }
    while (machineOrder >> 16) machineOrder = (machineOrder & 0xffffu) + (machineOrder >> 16);
    // The bytes 12 34 00 00 load as 0x3412 on a little-endian machine; swapped, that is the 0x1234
    // that read16() would give.
    if constexpr (std::endian::native == std::endian::little)
        machineOrder = ((machineOrder & 0xffu) << 8) | (machineOrder >> 8);
    sum += machineOrder;
    // At most three bytes are left: one whole word, then an odd byte as the high half of a word,
    // so a last 0xab adds 0xab00.
    for (; i + 1 < bytes.size(); i += 2) sum += read16(bytes, i);
    if (i < bytes.size()) sum += std::uint64_t{bytes[i]} << 8;
    return sum;
}

// Whether a TCP segment's checksum, over the pseudo-header of its
// addresses, protocol and length and over the segment, adds up.
std::uint64_t pseudoHeaderSum(const FlowKey& key, std::size_t segmentLength) {
    std::uint64_t sum = 0;
    sum = addWords(sum, std::span<const std::uint8_t>(key.localAddress.data(), key.addressLength()));
    sum = addWords(sum, std::span<const std::uint8_t>(key.remoteAddress.data(), key.addressLength()));
    sum += key.protocol;
    // The length counts as a 32-bit field, added as two words: 70000 adds 1 and 4464.
    sum += segmentLength >> 16;
    sum += segmentLength & 0xffffu;
    return sum;
}

// Adds the carries back in until 16 bits are left. One round may not do: 0x2fffe gives 0xfffe + 2
// = 0x10000, and only the next round gives 1.
std::uint64_t folded(std::uint64_t sum) {
    while (sum >> 16) sum = (sum & 0xffffu) + (sum >> 16);
    return sum;
}

bool tcpChecksumMatches(const FlowKey& key, std::span<const std::uint8_t> segment) {
    // The segment is summed with its checksum field included. That field holds the complement of
    // the sum of all the rest, so an intact segment comes to 0xffff.
    return folded(addWords(pseudoHeaderSum(key, segment.size()), segment)) == 0xffffu;
}

}  // namespace

std::variant<IpPacket, IpPacket::Error> IpPacket::parse(std::span<const std::uint8_t> bytes) {
    return parseAny(bytes, false);
}

std::variant<IpPacket, IpPacket::Error> IpPacket::parseCopy(std::span<const std::uint8_t> bytes) {
    return parseAny(bytes, true);
}

std::variant<IpPacket, IpPacket::Error> IpPacket::parseAny(std::span<const std::uint8_t> bytes, bool cutOff) {
    if (bytes.empty()) return Error{"The packet is empty."};
    switch (bytes[0] >> 4) {
    case 4:
        return parseV4(bytes, cutOff);
    case 6:
        return parseV6(bytes, cutOff);
    default:
        return Error{fmt::format("The packet has IP version {}.", bytes[0] >> 4)};
    }
}

std::variant<IpPacket, IpPacket::Error> IpPacket::parseV4(std::span<const std::uint8_t> bytes, bool cutOff) {
    if (bytes.size() < ipv4HeaderLength) return Error{fmt::format("The IPv4 header is cut off at {} bytes.", bytes.size())};
    // The low four bits count 4-byte units: 5 is the bare 20 bytes, 15 the longest header of 60.
    std::size_t headerLength = std::size_t{bytes[0] & 0x0fu} * 4;
    if (headerLength < ipv4HeaderLength || headerLength > bytes.size())
        return Error{fmt::format("The IPv4 header length {} does not fit the packet.", headerLength)};
    // A total length of 0 is a segmentation-offload packet larger than
    // 64 KiB: the bytes at hand are the packet.
    std::size_t totalLength = read16(bytes, 2);
    if (totalLength == 0) totalLength = bytes.size();
    // A copy still states the length of the full packet: 1500 stated with 128 at hand becomes 128.
    // Without cutOff the same bytes fail the next check.
    if (cutOff) totalLength = std::min(totalLength, bytes.size());
    // The lower bound keeps the subtraction for the transport slice from wrapping around, the
    // upper one keeps the slice inside the bytes.
    if (totalLength < headerLength || totalLength > bytes.size())
        return Error{fmt::format("The IPv4 total length {} does not fit the packet.", totalLength)};

    IpPacket packet;
    packet.key.family = IpFamily::v4;
    packet.key.protocol = bytes[9];
    std::copy_n(bytes.begin() + 12, 4, packet.key.localAddress.begin());
    std::copy_n(bytes.begin() + 16, 4, packet.key.remoteAddress.begin());
    // The low 13 bits are the fragment offset. A later piece starts in the middle of the data, so
    // ports read from it would be payload bytes.
    if ((read16(bytes, 6) & 0x1fffu) != 0) {
        packet.isLaterFragment = true;
        return packet;
    }
    // A first fragment has the transport header but not the whole segment, so its checksum cannot
    // be added up.
    bool moreFragments = (read16(bytes, 6) & 0x2000u) != 0;
    if (auto error =
            parseTransport(packet, bytes.subspan(headerLength, totalLength - headerLength), !moreFragments && !cutOff))
        return *error;
    return packet;
}

std::variant<IpPacket, IpPacket::Error> IpPacket::parseV6(std::span<const std::uint8_t> bytes, bool cutOff) {
    if (bytes.size() < ipv6HeaderLength) return Error{fmt::format("The IPv6 header is cut off at {} bytes.", bytes.size())};
    // A payload length of 0 is a jumbo or offload packet: use the bytes at hand.
    std::size_t payloadLength = read16(bytes, 4);
    if (payloadLength == 0) payloadLength = bytes.size() - ipv6HeaderLength;
    if (cutOff) payloadLength = std::min(payloadLength, bytes.size() - ipv6HeaderLength);
    // The subtraction cannot wrap, as the first check made sure of 40 bytes.
    if (payloadLength > bytes.size() - ipv6HeaderLength)
        return Error{fmt::format("The IPv6 payload length {} does not fit the packet.", payloadLength)};

    IpPacket packet;
    packet.key.family = IpFamily::v6;
    std::copy_n(bytes.begin() + 8, 16, packet.key.localAddress.begin());
    std::copy_n(bytes.begin() + 24, 16, packet.key.remoteAddress.begin());

    auto rest = bytes.subspan(ipv6HeaderLength, payloadLength);
    std::uint8_t next = bytes[6];
    bool whole = !cutOff;
    // Every extension header, however many, as connection tracking and the
    // receiver walk them: each one takes 8 bytes at least, so the bytes
    // bound the walk.
    for (;;) {
        // Each header's first byte names the type of the one after it, so a case moves `next` and
        // `rest` on together and goes round again. A type without a case ends the walk through the
        // break after the switch.
        switch (next) {
        case 0:    // hop-by-hop options
        case 43:   // routing
        case 60: {  // destination options
            if (rest.size() < 8) return Error{"An IPv6 extension header is cut off."};
            // The length byte leaves out the first 8 bytes: 0 means 8 bytes, 2 means 24.
            std::size_t length = (std::size_t{rest[1]} + 1) * 8;
            if (length > rest.size()) return Error{"An IPv6 extension header runs past the packet."};
            next = rest[0];
            rest = rest.subspan(length);
            continue;
        }
        case 44: {  // fragment
            if (rest.size() < 8) return Error{"The IPv6 fragment header is cut off."};
            // The upper 13 bits are the offset. Past the first piece no further header can be
            // read, so the protocol is the one the fragment header names.
            if ((read16(rest, 2) & 0xfff8u) != 0) {
                packet.key.protocol = rest[0];
                packet.isLaterFragment = true;
                return packet;
            }
            whole = (read16(rest, 2) & 0x0001u) == 0;  // no more fragments
            next = rest[0];
            rest = rest.subspan(8);
            continue;
        }
        case 51: {  // authentication header: length in 4-byte units, plus 2
            if (rest.size() < 8) return Error{"The IPv6 authentication header is cut off."};
            // A length byte of 4 gives 24 bytes here, where the formula of the other extension
            // headers would give 40.
            std::size_t length = (std::size_t{rest[1]} + 2) * 4;
            if (length > rest.size()) return Error{"The IPv6 authentication header runs past the packet."};
            next = rest[0];
            rest = rest.subspan(length);
            continue;
        }
        default:
            break;
        }
        break;
    }
    packet.key.protocol = next;
    if (auto error = parseTransport(packet, rest, whole)) return *error;
    return packet;
}

// The caller must have set the key's protocol and addresses, since the TCP checksum covers them. A
// protocol other than TCP or UDP is no error: hasPorts stays false and the payload empty.
std::optional<IpPacket::Error> IpPacket::parseTransport(IpPacket& packet, std::span<const std::uint8_t> bytes,
                                                        bool whole) {
    if (packet.key.protocol == tcp) {
        if (bytes.size() < tcpHeaderLength)
            return Error{fmt::format("The TCP header is cut off at {} bytes.", bytes.size())};
        // The upper four bits count 4-byte units, so 0x50 means 20 bytes. Options, if present, lie
        // between that minimum and the payload.
        std::size_t headerLength = static_cast<std::size_t>(bytes[12] >> 4) * 4;
        if (headerLength < tcpHeaderLength || headerLength > bytes.size())
            return Error{fmt::format("The TCP header length {} does not fit the packet.", headerLength)};
        packet.key.localPort = read16(bytes, 0);
        packet.key.remotePort = read16(bytes, 2);
        packet.sequence = read32(bytes, 4);
        packet.acknowledgement = read32(bytes, 8);
        std::uint8_t flags = bytes[13];
        packet.fin = flags & 0x01;
        packet.syn = flags & 0x02;
        packet.rst = flags & 0x04;
        packet.ack = flags & 0x10;
        packet.urg = flags & 0x20;
        packet.payload = bytes.subspan(headerLength);
        packet.hasPorts = true;
        packet.checksumValid = !whole || tcpChecksumMatches(packet.key, bytes);
    } else if (packet.key.protocol == udp) {
        if (bytes.size() < udpHeaderLength)
            return Error{fmt::format("The UDP header is cut off at {} bytes.", bytes.size())};
        packet.key.localPort = read16(bytes, 0);
        packet.key.remotePort = read16(bytes, 2);
        // UDP's own length and checksum fields are not read: the payload runs to the end of the
        // slice, and checksumValid keeps its default.
        packet.payload = bytes.subspan(udpHeaderLength);
        packet.hasPorts = true;
    }
    return std::nullopt;
}

}  // namespace kestrand
