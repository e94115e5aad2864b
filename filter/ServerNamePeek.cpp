#include "filter/ServerNamePeek.h"

namespace kestrand {

namespace {

constexpr std::uint8_t handshakeRecord = 22;
constexpr std::uint8_t changeCipherSpecRecord = 20;
constexpr std::uint8_t alertRecord = 21;

// A record a TLS server reads before or between hellos.
bool isTlsRecord(std::uint8_t type) {
    return type == handshakeRecord || type == changeCipherSpecRecord || type == alertRecord;
}
// Longer than any method in use ("VERSION-CONTROL" has 15 characters).
constexpr std::size_t longestMethod = 20;

bool isMethodCharacter(std::uint8_t c) { return (c >= 'A' && c <= 'Z') || c == '-' || c == '_'; }

// Servers skip empty lines before a request line.
std::size_t emptyLinesBefore(std::span<const std::uint8_t> bytes) {
    std::size_t at = 0;
    while (at < bytes.size() && (bytes[at] == '\r' || bytes[at] == '\n')) ++at;
    return at;
}

}  // namespace

PeekReader peekReaderFor(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return PeekReader::undecided;
    if (isTlsRecord(bytes[0])) return PeekReader::tls;
    auto start = emptyLinesBefore(bytes);
    // Nothing but empty lines: a request may follow, up to the header bound.
    if (start == bytes.size()) return start >= httpLongestHeaderBlock ? PeekReader::http : PeekReader::undecided;
    auto method = bytes.subspan(start);
    if (method[0] < 'A' || method[0] > 'Z') return PeekReader::none;
    for (std::size_t i = 1; i < method.size() && i <= longestMethod; ++i) {
        if (method[i] == ' ') return PeekReader::http;
        if (!isMethodCharacter(method[i])) return PeekReader::none;
    }
    return method.size() > longestMethod ? PeekReader::none : PeekReader::undecided;
}

PeekResult serverNamePeek(std::span<const std::uint8_t> bytes) {
    switch (peekReaderFor(bytes)) {
    case PeekReader::tls:
        return tlsFirstHello(bytes);
    case PeekReader::http:
        return httpHost(bytes);
    case PeekReader::undecided:
        // A method's first letters: the HTTP reader asks for more.
        return bytes.empty() ? PeekResult::needMore(tlsRecordHeaderLength) : httpHost(bytes);
    case PeekReader::none:
        break;
    }
    return PeekResult::giveUp();
}

PeekResult serverNamePeekAfter(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return PeekResult::needMore(tlsRecordHeaderLength);
    if (isTlsRecord(bytes[0])) return tlsAfterHello(bytes);
    return serverNamePeek(bytes);
}

}  // namespace kestrand
