#include "filter/linux/FlowKey.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <string_view>

namespace kestrand {

namespace {

std::string addressText(IpFamily family, const std::array<std::uint8_t, 16>& address) {
    char text[INET6_ADDRSTRLEN] = {};
    int af = family == IpFamily::v4 ? AF_INET : AF_INET6;
    if (!inet_ntop(af, address.data(), text, sizeof text)) return {};
    return text;
}

// FNV-1a over the key's bytes: cheap, and good enough for a table that
// holds flows of local programs only.
void mix(std::size_t& hash, std::uint8_t byte) {
    hash ^= byte;
    hash *= 1099511628211ull;
}

}  // namespace

std::string FlowKey::localAddressText() const { return addressText(family, localAddress); }

std::string FlowKey::remoteAddressText() const { return addressText(family, remoteAddress); }

std::size_t FlowKeyHash::operator()(const FlowKey& key) const noexcept {
    std::size_t hash = 14695981039346656037ull;
    mix(hash, static_cast<std::uint8_t>(key.family));
    mix(hash, key.protocol);
    for (std::size_t i = 0; i < key.addressLength(); ++i) {
        mix(hash, key.localAddress[i]);
        mix(hash, key.remoteAddress[i]);
    }
    for (auto port : {key.localPort, key.remotePort}) {
        mix(hash, static_cast<std::uint8_t>(port >> 8));
        mix(hash, static_cast<std::uint8_t>(port & 0xff));
    }
    return hash;
}

}  // namespace kestrand
