#include "filter/ServerHelloRead.h"

#include <algorithm>
#include <array>

namespace kestrand {

namespace {

constexpr std::uint8_t answerHandshakeRecord = 22;
constexpr std::uint8_t answerServerHello = 2;
// A HelloRetryRequest is a ServerHello with this random (SHA-256 of
// "HelloRetryRequest").
constexpr std::array<std::uint8_t, 32> helloRetryRandom = {
    0xCF, 0x21, 0xAD, 0x74, 0xE5, 0x9A, 0x61, 0x11, 0xBE, 0x1D, 0x8C, 0x02, 0x1E, 0x65, 0xB8, 0x91,
    0xC2, 0xA2, 0x11, 0x16, 0x7A, 0xBB, 0x8C, 0x5E, 0x07, 0x9E, 0x09, 0xE2, 0xC8, 0xA8, 0x33, 0x9C};
// The handshake header, the legacy version and the random.
constexpr std::size_t answerRandomEnd = 4 + 2 + 32;

std::size_t answerNumber(std::span<const std::uint8_t> bytes) {
    std::size_t value = 0;
    for (auto byte : bytes) value = (value << 8) | byte;
    return value;
}

}  // namespace

ServerHelloRead::Kind ServerHelloRead::read(std::span<const std::uint8_t> firstBytes) {
    if (firstBytes.size() < bytesNeeded) return Kind::needMore;
    const auto record = firstBytes.first(5);
    // A record of a TLS version whose fragment holds the whole random: a
    // ServerHello cut across records, or of another version, says nothing.
    if (record[0] != answerHandshakeRecord || record[1] != 3 || answerNumber(record.subspan(3, 2)) < answerRandomEnd)
        return Kind::other;
    const auto message = firstBytes.subspan(5);
    if (message[0] != answerServerHello || answerNumber(message.subspan(1, 3)) < answerRandomEnd - 4) return Kind::other;
    const auto random = message.subspan(6, 32);
    if (std::equal(random.begin(), random.end(), helloRetryRandom.begin())) return Kind::other;
    return Kind::chosen;
}

}  // namespace kestrand
