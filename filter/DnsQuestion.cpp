/*
 * Walks the first question of a DNS query to its type. For TCP, the same parser runs on each
 * length-prefixed message of the segment, and a byte search then covers segments that start inside
 * a message.
 */
#include "filter/DnsQuestion.h"

#include <algorithm>
#include <array>

#include "filter/ByteCursor.h"

namespace kestrand {

namespace {

constexpr std::size_t headerLength = 12;
constexpr std::uint8_t responseBit = 0x80;
constexpr std::uint64_t labelKindBits = 0xC0;
constexpr std::size_t tcpLengthBytes = 2;
// Type 65, class IN.
constexpr std::array<std::uint8_t, 4> httpsQuestionEnd = {0x00, 0x41, 0x00, 0x01};

bool framedMessagesAsk(std::span<const std::uint8_t> segment) {
    ByteCursor cursor(segment);
    while (auto length = cursor.number(tcpLengthBytes)) {
        // A message cut by the segment's end is still parsed, since its type may already be there;
        // the skip below then fails and ends the loop.
        auto message = segment.subspan(cursor.position(), std::min<std::size_t>(*length, cursor.remaining()));
        if (dnsQuestionType(message) == dnsHttpsRecordType) return true;
        if (!cursor.skip(*length)) break;
    }
    return false;
}

bool holdsHttpsQuestionEnd(std::span<const std::uint8_t> segment) {
    auto search = [&](auto from) {
        return std::search(from, segment.end(), httpsQuestionEnd.begin(), httpsQuestionEnd.end());
    };
    for (auto it = search(segment.begin()); it != segment.end(); it = search(it + 1))
        if (it == segment.begin() || *(it - 1) == 0) return true;
    return false;
}

}  // namespace

std::optional<std::uint16_t> dnsQuestionType(std::span<const std::uint8_t> message) {
    if (message.size() < headerLength) return std::nullopt;
    if (message[2] & responseBit) return std::nullopt;
    ByteCursor cursor(message);
    // The length check above covers all 12 header bytes, so the results of both header skips are
    // not looked at.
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

bool dnsStreamMayAskForHttps(std::span<const std::uint8_t> segment) {
    return framedMessagesAsk(segment) || holdsHttpsQuestionEnd(segment);
}

}  // namespace kestrand
