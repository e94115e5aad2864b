/*
 * Builds packets with the ipPacket helper, sometimes alters their bytes by hand, and checks what
 * IpPacket reads from them. A parse gives either a packet or an Error with a reason; the parsed
 * helper unwraps the good outcome, and the table of broken packets expects the other. The hand
 * edits work at fixed header offsets, so they rely on the helper building headers without options:
 * 20 bytes for IPv4, 40 for IPv6 and 20 for TCP. An edit that changes a packet's size must usually
 * also correct its length field, or the parser would stop at that mismatch instead of at the case
 * under test.
 */
#include "filter/linux/IpPacket.h"

#include <gtest/gtest.h>

#include <ostream>

#include <functional>

#include "tests/filter/PacketSupport.h"

namespace kestrand {
namespace {

using test::flowKey;
using test::ipPacket;

// Unwraps a result, or records a failure and hands back an empty packet so that the caller's
// remaining checks still run instead of std::get throwing. The reference points into the argument:
// callers that keep it hold the variant in a local first, and a temporary may be passed only when
// the value is used within the same expression.
const IpPacket& parsed(const std::variant<IpPacket, IpPacket::Error>& result) {
    if (auto* error = std::get_if<IpPacket::Error>(&result)) ADD_FAILURE() << error->reason;
    // Static, so that the reference returned for a failed parse stays valid after the function
    // ends.
    static const IpPacket none;
    return std::holds_alternative<IpPacket>(result) ? std::get<IpPacket>(result) : none;
}

TEST(IpPacket, ReadsTcpOverBothFamilies) {
    for (auto family : {IpFamily::v4, IpFamily::v6}) {
        auto key = flowKey(family, IpPacket::tcp, 40000, 443);
        auto bytes = ipPacket(key, 0xdeadbeef, {.syn = false, .ack = true, .fin = true, .acknowledges = 0x01020304},
                              test::bytesOfText("hello"));
        auto result = IpPacket::parse(bytes);
        const auto& packet = parsed(result);
        EXPECT_EQ(packet.key, key);
        EXPECT_TRUE(packet.hasPorts);
        EXPECT_EQ(packet.sequence, 0xdeadbeefu);
        EXPECT_EQ(packet.acknowledgement, 0x01020304u);
        EXPECT_TRUE(packet.ack);
        EXPECT_TRUE(packet.fin);
        EXPECT_FALSE(packet.syn);
        EXPECT_FALSE(packet.rst);
        EXPECT_FALSE(packet.urg);
        EXPECT_EQ(std::string(packet.payload.begin(), packet.payload.end()), "hello");
        // URG gets a packet of its own, since the first one checks that the flag reads as unset.
        EXPECT_TRUE(parsed(IpPacket::parse(ipPacket(key, 1, {.urg = true}, test::bytesOfText("X")))).urg);
        // The checksum over the pseudo-header and the segment.
        EXPECT_TRUE(packet.checksumValid);
        auto spoilt = ipPacket(key, 0xdeadbeef, {.badChecksum = true}, test::bytesOfText("hello"));
        EXPECT_FALSE(parsed(IpPacket::parse(spoilt)).checksumValid);
        auto changed = bytes;
        // Turns the final "o" into "n" without renewing the checksum. A change of one bit always
        // alters the ones' complement sum, so this must be noticed, and it shows that the sum
        // reaches the last byte of an odd-length payload.
        changed.back() ^= 1;  // one bit of the payload
        EXPECT_FALSE(parsed(IpPacket::parse(changed)).checksumValid);
    }
}

// A logged copy ends where the copy range cut it: its payload is the part
// at hand, where a queued packet cut off is unreadable.
TEST(IpPacket, ACopyCutOffAfterItsFirstBytesIsReadAsFarAsItGoes) {
    for (auto family : {IpFamily::v4, IpFamily::v6}) {
        auto key = flowKey(family, IpPacket::tcp, 443, 40000);
        auto whole = ipPacket(key, 77, {}, test::Bytes(1000, 0x16));
        auto cut = test::Bytes(whole.begin(), whole.begin() + 256);
        // The length field still claims the full 1040 or 1060 bytes while only 256 are there,
        // which parse refuses and parseCopy accepts.
        EXPECT_TRUE(std::holds_alternative<IpPacket::Error>(IpPacket::parse(cut)));
        auto result = IpPacket::parseCopy(cut);
        const auto& packet = parsed(result);
        EXPECT_EQ(packet.key, key);
        EXPECT_EQ(packet.sequence, 77u);
        // What is left after the IP and TCP headers: 256 - (20 + 20) = 216 bytes for IPv4 and 256
        // - (40 + 20) = 196 for IPv6.
        EXPECT_EQ(packet.payload.size(), 256u - (family == IpFamily::v4 ? 40u : 60u));
        // Whole, it reads as any packet.
        EXPECT_EQ(parsed(IpPacket::parseCopy(whole)).payload.size(), 1000u);
        // Cut inside its TCP header, it is not read at all.
        EXPECT_TRUE(std::holds_alternative<IpPacket::Error>(
            IpPacket::parseCopy(test::Bytes(whole.begin(), whole.begin() + (family == IpFamily::v4 ? 30 : 50)))));
    }
}

TEST(IpPacket, ReadsUdpAndNamesTheRemoteAddress) {
    auto key = flowKey(IpFamily::v6, IpPacket::udp, 5353, 443);
    auto bytes = ipPacket(key, 0, {}, test::bytesOfText("quic"));
    auto result = IpPacket::parse(bytes);
    const auto& packet = parsed(result);
    EXPECT_EQ(packet.key.remotePort, 443);
    EXPECT_EQ(packet.key.remoteAddressText(), "2001:db8::7");
    EXPECT_EQ(std::string(packet.payload.begin(), packet.payload.end()), "quic");
}

TEST(IpPacket, WalksIpv6ExtensionHeaders) {
    auto key = flowKey(IpFamily::v6, IpPacket::tcp, 40000, 80);
    auto bytes = ipPacket(key, 7, {.syn = true, .ack = false});
    // Insert a hop-by-hop header (8 bytes) in front of TCP.
    std::vector<std::uint8_t> hopByHop = {IpPacket::tcp, 0, 1, 4, 0, 0, 0, 0};
    // Offset 40 is the end of the fixed IPv6 header, so the new header sits between it and TCP.
    // Its first byte names TCP as what follows, and its length byte 0 means 8 bytes, as the first
    // 8 are not counted.
    bytes.insert(bytes.begin() + 40, hopByHop.begin(), hopByHop.end());
    bytes[6] = 0;
    // The payload length grows from 20 to 28. Left at 20, it would cover the extension header and
    // only 12 bytes of TCP.
    test::put16(bytes, 4, static_cast<std::uint16_t>(bytes.size() - 40));
    auto result = IpPacket::parse(bytes);
    const auto& packet = parsed(result);
    EXPECT_EQ(packet.key.protocol, IpPacket::tcp);
    EXPECT_TRUE(packet.syn);
    EXPECT_EQ(packet.sequence, 7u);
}

// As many extension headers as the bytes hold: connection tracking and
// the receiver walk them all, so the filter must too.
TEST(IpPacket, WalksNineIpv6ExtensionHeaders) {
    auto key = flowKey(IpFamily::v6, IpPacket::tcp, 40000, 443);
    auto bytes = ipPacket(key, 7, {}, test::bytesOfText("hello"));
    // Nine destination-options headers of 8 bytes, the last naming TCP.
    std::vector<std::uint8_t> headers;
    for (int i = 0; i < 9; ++i) {
        // Each header names the kind of the one after it, so the first eight say 60 and only the
        // last leads to TCP, which then starts at 40 + 9 * 8 = 112.
        std::vector<std::uint8_t> one = {static_cast<std::uint8_t>(i == 8 ? IpPacket::tcp : 60), 0, 1, 4, 0, 0, 0, 0};
        headers.insert(headers.end(), one.begin(), one.end());
    }
    bytes.insert(bytes.begin() + 40, headers.begin(), headers.end());
    bytes[6] = 60;
    test::put16(bytes, 4, static_cast<std::uint16_t>(bytes.size() - 40));
    auto result = IpPacket::parse(bytes);
    const auto& packet = parsed(result);
    EXPECT_EQ(packet.key.protocol, IpPacket::tcp);
    EXPECT_EQ(packet.key.remotePort, 443);
    EXPECT_EQ(packet.sequence, 7u);
    // The checksum was computed before the headers went in. It still holds only if the
    // pseudo-header uses the TCP segment's own length, 25, and the protocol at the end of the
    // chain, not the payload length of 97 or the first next-header value.
    EXPECT_TRUE(packet.checksumValid);
    EXPECT_EQ(std::string(packet.payload.begin(), packet.payload.end()), "hello");
}

TEST(IpPacket, ALaterFragmentHasNoPorts) {
    auto key = flowKey(IpFamily::v4, IpPacket::udp, 1, 443);
    auto bytes = ipPacket(key, 0, {}, test::bytesOfText("payload"));
    test::put16(bytes, 6, 0x0010);  // fragment offset 16 * 8 bytes
    auto result = IpPacket::parse(bytes);
    const auto& packet = parsed(result);
    // The bytes after the IP header still look like a UDP header with ports 1 and 443. The
    // fragment offset alone must decide that they are data from the middle of a datagram, and the
    // packet is still no error.
    EXPECT_TRUE(packet.isLaterFragment);
    EXPECT_FALSE(packet.hasPorts);
}

struct BrokenCase {
    const char* what;
    // Changes a well-formed packet in place. std::function lets lambdas of different types share
    // one table.
    std::function<void(test::PacketBytes&)> damage;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.what; }

class BrokenPackets : public testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenPackets, AreAnErrorNotACrash) {
    auto key = flowKey(IpFamily::v4, IpPacket::tcp, 40000, 443);
    // An IPv4 packet of 20 + 20 + 4 = 44 bytes, valid before the damage, so the error comes from
    // what the row changed.
    auto bytes = ipPacket(key, 1, {}, test::bytesOfText("data"));
    GetParam().damage(bytes);
    auto result = IpPacket::parse(bytes);
    // Has to be an ASSERT: std::get on the next line would throw if the packet had been accepted.
    ASSERT_TRUE(std::holds_alternative<IpPacket::Error>(result)) << GetParam().what;
    EXPECT_FALSE(std::get<IpPacket::Error>(result).reason.empty());
}

// Lengths in these headers count 4-byte words: 0x44 claims 16 bytes of IPv4 header, 0x4f claims 60
// where 40 are left. Byte 32 is 20 + 12, the TCP data offset in its upper four bits. The cut-off
// TCP and UDP rows also lower the total length, so that the parser gets as far as the short
// transport header.
INSTANTIATE_TEST_SUITE_P(
    IpPacket, BrokenPackets,
    testing::Values(
        BrokenCase{"empty", [](auto& b) { b.clear(); }},
        BrokenCase{"IP version 5", [](auto& b) { b[0] = 0x55; }},
        BrokenCase{"IPv4 header cut off", [](auto& b) { b.resize(12); }},
        BrokenCase{"IPv4 header length below 20", [](auto& b) { b[0] = 0x44; }},
        BrokenCase{"IPv4 header length past the packet", [](auto& b) { b[0] = 0x4f; b.resize(40); }},
        BrokenCase{"total length past the packet", [](auto& b) { test::put16(b, 2, 1500); }},
        BrokenCase{"TCP header cut off", [](auto& b) { b.resize(30); test::put16(b, 2, 30); }},
        BrokenCase{"TCP data offset below 5", [](auto& b) { b[32] = 4 << 4; }},
        BrokenCase{"TCP data offset past the packet", [](auto& b) { b[32] = 15 << 4; }},
        BrokenCase{"UDP header cut off",
                   [](auto& b) { b[9] = IpPacket::udp; b.resize(25); test::put16(b, 2, 25); }},
        BrokenCase{"IPv6 header cut off", [](auto& b) { b[0] = 0x60; b.resize(39); }},
        BrokenCase{"IPv6 payload length past the packet",
                   [](auto& b) { b.assign(60, 0); b[0] = 0x60; b[6] = IpPacket::tcp; test::put16(b, 4, 400); }},
        BrokenCase{"IPv6 extension header past the packet", [](auto& b) {
            b.assign(48, 0);
            b[0] = 0x60;
            // Matches the 8 bytes after the fixed header, so the packet's own length is consistent
            // and only the extension header's length is wrong.
            test::put16(b, 4, 8);
            b[6] = 0;          // hop-by-hop
            b[40] = IpPacket::tcp;
            // Counted as (20 + 1) * 8, where only 8 bytes remain.
            b[41] = 20;        // 168 bytes
        }}));

}  // namespace
}  // namespace kestrand
