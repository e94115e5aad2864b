#pragma once
// The address pair of one outbound flow as its packets carry it: the local
// end is the packet's source, the remote end its destination. Flows are
// told apart by it while they are held and until their decision reaches
// the connection's mark.

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>

namespace kestrand {

enum class IpFamily : std::uint8_t { v4 = 4, v6 = 6 };

struct FlowKey {
    IpFamily family = IpFamily::v4;
    std::uint8_t protocol = 0;  // IP protocol number: 6 TCP, 17 UDP
    // Addresses in network order; an IPv4 address uses the first 4 bytes.
    std::array<std::uint8_t, 16> localAddress{};
    std::array<std::uint8_t, 16> remoteAddress{};
    std::uint16_t localPort = 0;
    std::uint16_t remotePort = 0;

    std::size_t addressLength() const { return family == IpFamily::v4 ? 4 : 16; }
    // "192.0.2.7", "2001:db8::7".
    std::string localAddressText() const;
    std::string remoteAddressText() const;

    friend auto operator<=>(const FlowKey&, const FlowKey&) = default;
    friend bool operator==(const FlowKey&, const FlowKey&) = default;
};

struct FlowKeyHash {
    std::size_t operator()(const FlowKey& key) const noexcept;
};

}  // namespace kestrand
