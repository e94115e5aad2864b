#pragma once
// Builds IPv4 and IPv6 packets with TCP or UDP for the packet-path tests.
// TCP checksums are right (the filter never lets a segment with a wrong
// one decide a flow), unless the flags spoil it; the others are left zero.

#include <arpa/inet.h>

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "filter/linux/FlowKey.h"
#include "filter/linux/IpPacket.h"

namespace kestrand::test {

using PacketBytes = std::vector<std::uint8_t>;

struct TcpFlags {
    bool syn = false;
    bool ack = true;
    bool fin = false;
    bool rst = false;
    bool urg = false;
    // A wrong TCP checksum, as on a segment its receiver throws away.
    bool badChecksum = false;
    // The acknowledgement number the segment carries.
    std::uint32_t acknowledges = 0;
};

inline void put16(PacketBytes& out, std::size_t at, std::uint16_t v) {
    out[at] = static_cast<std::uint8_t>(v >> 8);
    out[at + 1] = static_cast<std::uint8_t>(v);
}

inline void put32(PacketBytes& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

inline FlowKey flowKey(IpFamily family, std::uint8_t protocol, std::uint16_t localPort, std::uint16_t remotePort) {
    FlowKey key;
    key.family = family;
    key.protocol = protocol;
    key.localPort = localPort;
    key.remotePort = remotePort;
    if (family == IpFamily::v4) {
        inet_pton(AF_INET, "192.0.2.1", key.localAddress.data());
        inet_pton(AF_INET, "198.51.100.7", key.remoteAddress.data());
    } else {
        inet_pton(AF_INET6, "2001:db8::1", key.localAddress.data());
        inet_pton(AF_INET6, "2001:db8::7", key.remoteAddress.data());
    }
    return key;
}

inline PacketBytes transport(const FlowKey& key, std::uint32_t sequence, TcpFlags flags,
                             const std::vector<std::uint8_t>& payload) {
    PacketBytes out;
    if (key.protocol == IpPacket::tcp) {
        out.assign(20, 0);
        put16(out, 0, key.localPort);
        put16(out, 2, key.remotePort);
        put32(out, 4, sequence);
        put32(out, 8, flags.acknowledges);
        out[12] = 5 << 4;
        out[13] = static_cast<std::uint8_t>((flags.fin ? 0x01 : 0) | (flags.syn ? 0x02 : 0) | (flags.rst ? 0x04 : 0) |
                                            (flags.ack ? 0x10 : 0) | (flags.urg ? 0x20 : 0));
        put16(out, 14, 65535);
    } else {
        out.assign(8, 0);
        put16(out, 0, key.localPort);
        put16(out, 2, key.remotePort);
        put16(out, 4, static_cast<std::uint16_t>(8 + payload.size()));
    }
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// A whole IP packet of the key's family from the local to the remote end.
inline PacketBytes ipPacket(const FlowKey& key, std::uint32_t sequence, TcpFlags flags,
                            const std::vector<std::uint8_t>& payload = {}) {
    auto body = transport(key, sequence, flags, payload);
    PacketBytes out;
    if (key.family == IpFamily::v4) {
        out.assign(20, 0);
        out[0] = 0x45;
        put16(out, 2, static_cast<std::uint16_t>(20 + body.size()));
        out[8] = 64;
        out[9] = key.protocol;
        std::copy_n(key.localAddress.begin(), 4, out.begin() + 12);
        std::copy_n(key.remoteAddress.begin(), 4, out.begin() + 16);
    } else {
        out.assign(40, 0);
        out[0] = 0x60;
        put16(out, 4, static_cast<std::uint16_t>(body.size()));
        out[6] = key.protocol;
        out[7] = 64;
        std::copy_n(key.localAddress.begin(), 16, out.begin() + 8);
        std::copy_n(key.remoteAddress.begin(), 16, out.begin() + 24);
    }
    out.insert(out.end(), body.begin(), body.end());
    if (key.protocol == IpPacket::tcp) {
        // Ones' complement sum of the pseudo-header and the segment.
        std::uint64_t sum = 0;
        auto add = [&](const std::uint8_t* p, std::size_t n) {
            for (std::size_t i = 0; i < n; i += 2) sum += std::uint64_t{p[i]} << 8 | (i + 1 < n ? p[i + 1] : 0);
        };
        add(key.localAddress.data(), key.addressLength());
        add(key.remoteAddress.data(), key.addressLength());
        sum += IpPacket::tcp + body.size();
        add(body.data(), body.size());
        while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
        auto checksum = static_cast<std::uint16_t>(~sum & 0xffff);
        if (flags.badChecksum) checksum ^= 0x5a5a;
        put16(out, out.size() - body.size() + 16, checksum);
    }
    return out;
}

inline std::vector<std::uint8_t> bytesOfText(std::string_view text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

}  // namespace kestrand::test
