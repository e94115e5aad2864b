#include "filter/linux/ServerReset.h"

#include <algorithm>
#include <cstddef>

namespace kestrand {

namespace {

constexpr std::size_t ipv4HeaderLength = 20;
constexpr std::size_t ipv6HeaderLength = 40;
constexpr std::size_t tcpHeaderLength = 20;
constexpr std::uint8_t hopLimit = 64;
constexpr std::uint8_t tcpProtocol = 6;
constexpr std::uint8_t resetAndAck = 0x04 | 0x10;

void put16(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
    out[at] = static_cast<std::uint8_t>(value >> 8);
    out[at + 1] = static_cast<std::uint8_t>(value);
}

void put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
    put16(out, at, value >> 16);
    put16(out, at + 2, value & 0xffffu);
}

// The ones'-complement sum of 16-bit words, not yet folded.
std::uint32_t sum(const std::uint8_t* bytes, std::size_t length, std::uint32_t start = 0) {
    for (std::size_t i = 0; i + 1 < length; i += 2) start += std::uint32_t{bytes[i]} << 8 | bytes[i + 1];
    if (length % 2) start += std::uint32_t{bytes[length - 1]} << 8;
    return start;
}

std::uint16_t folded(std::uint32_t total) {
    while (total >> 16) total = (total & 0xffffu) + (total >> 16);
    return static_cast<std::uint16_t>(~total);
}

}  // namespace

std::vector<std::uint8_t> ServerReset::packet() const {
    const bool v4 = key.family == IpFamily::v4;
    const std::size_t ipLength = v4 ? ipv4HeaderLength : ipv6HeaderLength;
    const std::size_t addressLength = key.addressLength();
    std::vector<std::uint8_t> out(ipLength + tcpHeaderLength, 0);

    // Source and destination sit at the same place relative to each other
    // in both families: the destination right after the source.
    const std::size_t sourceAt = v4 ? 12 : 8;
    std::copy_n(key.localAddress.begin(), addressLength, out.begin() + static_cast<std::ptrdiff_t>(sourceAt));
    std::copy_n(key.remoteAddress.begin(), addressLength,
                out.begin() + static_cast<std::ptrdiff_t>(sourceAt + addressLength));
    if (v4) {
        out[0] = 0x45;
        put16(out, 2, static_cast<std::uint32_t>(out.size()));
        put16(out, 6, 0x4000);  // don't fragment
        out[8] = hopLimit;
        out[9] = tcpProtocol;
        put16(out, 10, folded(sum(out.data(), ipv4HeaderLength)));
    } else {
        out[0] = 0x60;
        put16(out, 4, tcpHeaderLength);
        out[6] = tcpProtocol;
        out[7] = hopLimit;
    }

    const std::size_t tcp = ipLength;
    put16(out, tcp, key.localPort);
    put16(out, tcp + 2, key.remotePort);
    put32(out, tcp + 4, sequence);
    put32(out, tcp + 8, acknowledgement);
    out[tcp + 12] = (tcpHeaderLength / 4) << 4;
    out[tcp + 13] = resetAndAck;
    // Window 0 and no urgent pointer: the bytes stay zero.

    // The checksum covers a pseudo-header of both addresses, the protocol
    // and the TCP length, then the TCP header.
    std::uint32_t pseudo = sum(out.data() + sourceAt, 2 * addressLength);
    pseudo += tcpProtocol;
    pseudo += static_cast<std::uint32_t>(tcpHeaderLength);
    put16(out, tcp + 16, folded(sum(out.data() + tcp, tcpHeaderLength, pseudo)));
    return out;
}

}  // namespace kestrand
