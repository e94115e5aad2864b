#include "filter/DnsQuestion.h"

#include "filter/ByteCursor.h"

namespace kestrand {

namespace {

constexpr std::size_t headerLength = 12;
constexpr std::uint8_t responseBit = 0x80;
constexpr std::uint64_t labelKindBits = 0xC0;

}  // namespace

std::optional<std::uint16_t> dnsQuestionType(std::span<const std::uint8_t> message) {
    if (message.size() < headerLength) return std::nullopt;
    if (message[2] & responseBit) return std::nullopt;
    ByteCursor cursor(message);
    cursor.skip(4);  // id and flags
    auto questions = cursor.number(2);
    if (!questions || *questions == 0) return std::nullopt;
    cursor.skip(6);  // answer, authority and additional counts
    for (;;) {
        auto length = cursor.number(1);
        if (!length) return std::nullopt;
        if (*length == 0) break;
        if (*length & labelKindBits) return std::nullopt;  // no pointers in a query's first name
        if (!cursor.skip(*length)) return std::nullopt;
    }
    auto type = cursor.number(2);
    if (!type) return std::nullopt;
    return static_cast<std::uint16_t>(*type);
}

}  // namespace kestrand
