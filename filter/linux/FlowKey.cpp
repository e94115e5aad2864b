#include "filter/linux/FlowKey.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cstring>
#include <string_view>

namespace kestrand {

namespace {

std::string addressText(IpFamily family, const std::array<std::uint8_t, 16>& address) {
    char text[INET6_ADDRSTRLEN] = {};
    int af = family == IpFamily::v4 ? AF_INET : AF_INET6;
    if (!inet_ntop(af, address.data(), text, sizeof text)) return {};
    return text;
}

// Mixes one 64-bit word into the hash: a multiply spreads every bit of
// it upwards, the shift brings the high bits back down for the table's
// modulo. Whole words, since every packet's key is hashed several times.
void mix(std::uint64_t& hash, std::uint64_t word) {
    hash = (hash ^ word) * 0x9e3779b97f4a7c15ull;
    hash ^= hash >> 29;
}

std::uint64_t wordAt(const std::array<std::uint8_t, 16>& bytes, std::size_t at) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes.data() + at, sizeof word);
    return word;
}

}  // namespace

std::string FlowKey::localAddressText() const { return addressText(family, localAddress); }

std::string FlowKey::remoteAddressText() const { return addressText(family, remoteAddress); }

std::size_t FlowKeyHash::operator()(const FlowKey& key) const noexcept {
    // All 16 bytes of each address: keys that are equal agree on all of them.
    std::uint64_t hash = 14695981039346656037ull;
    mix(hash, wordAt(key.localAddress, 0));
    mix(hash, wordAt(key.localAddress, 8));
    mix(hash, wordAt(key.remoteAddress, 0));
    mix(hash, wordAt(key.remoteAddress, 8));
    mix(hash, std::uint64_t{static_cast<std::uint8_t>(key.family)} | std::uint64_t{key.protocol} << 8 |
                  std::uint64_t{key.localPort} << 16 | std::uint64_t{key.remotePort} << 32);
    return static_cast<std::size_t>(hash);
}

}  // namespace kestrand
