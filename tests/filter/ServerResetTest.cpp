#include "filter/linux/ServerReset.h"

#include <gtest/gtest.h>

#include <variant>

#include "filter/linux/IpPacket.h"
#include "tests/filter/PacketSupport.h"

namespace kestrand {
namespace {

// The ones'-complement sum of the bytes as 16-bit words, folded: 0xffff
// over a header whose checksum is right.
std::uint16_t onesSum(const std::vector<std::uint8_t>& bytes, std::size_t from, std::size_t to,
                      std::uint32_t start = 0) {
    std::uint32_t total = start;
    for (std::size_t i = from; i < to; i += 2) total += std::uint32_t{bytes[i]} << 8 | bytes[i + 1];
    while (total >> 16) total = (total & 0xffffu) + (total >> 16);
    return static_cast<std::uint16_t>(total);
}

TEST(ServerReset, IsAResetFromTheClientToTheServerWithRightChecksumsInBothFamilies) {
    for (auto family : {IpFamily::v4, IpFamily::v6}) {
        const auto key = test::flowKey(family, IpPacket::tcp, 40000, 443);
        const ServerReset reset{key, 0xfffffff0u, 0x01020304u};
        const auto bytes = reset.packet();
        const bool v4 = family == IpFamily::v4;
        const std::size_t ipLength = v4 ? 20 : 40;
        ASSERT_EQ(bytes.size(), ipLength + 20);

        auto parsed = IpPacket::parse(bytes);
        ASSERT_TRUE(std::holds_alternative<IpPacket>(parsed));
        const auto& packet = std::get<IpPacket>(parsed);
        EXPECT_EQ(packet.key, key);  // from the client's end to the server's
        EXPECT_EQ(packet.sequence, 0xfffffff0u);
        EXPECT_EQ(packet.acknowledgement, 0x01020304u);
        EXPECT_TRUE(packet.rst);
        EXPECT_TRUE(packet.ack);
        EXPECT_FALSE(packet.syn);
        EXPECT_FALSE(packet.fin);
        EXPECT_TRUE(packet.payload.empty());

        if (v4) {
            EXPECT_EQ(onesSum(bytes, 0, 20), 0xffff) << "IPv4 header checksum";
        }
        // The TCP checksum over the pseudo-header: both addresses, the
        // protocol and the TCP length.
        const std::size_t addresses = v4 ? 12 : 8;
        std::uint32_t pseudo = onesSum(bytes, addresses, addresses + 2 * key.addressLength());
        pseudo += IpPacket::tcp + 20;
        EXPECT_EQ(onesSum(bytes, ipLength, bytes.size(), pseudo), 0xffff) << "TCP checksum, IPv" << (v4 ? 4 : 6);
    }
}

}  // namespace
}  // namespace kestrand
