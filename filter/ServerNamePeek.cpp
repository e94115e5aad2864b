#include "filter/ServerNamePeek.h"

#include "filter/HttpHost.h"
#include "filter/TlsServerName.h"

namespace kestrand {

namespace {

constexpr std::uint8_t handshakeRecord = 22;
// Longer than any method in use ("VERSION-CONTROL" has 15 characters).
constexpr std::size_t longestMethod = 20;

bool isMethodCharacter(std::uint8_t c) { return (c >= 'A' && c <= 'Z') || c == '-' || c == '_'; }

}  // namespace

PeekReader peekReaderFor(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return PeekReader::undecided;
    if (bytes[0] == handshakeRecord) return PeekReader::tls;
    if (bytes[0] < 'A' || bytes[0] > 'Z') return PeekReader::none;
    for (std::size_t i = 1; i < bytes.size() && i <= longestMethod; ++i) {
        if (bytes[i] == ' ') return PeekReader::http;
        if (!isMethodCharacter(bytes[i])) return PeekReader::none;
    }
    return bytes.size() > longestMethod ? PeekReader::none : PeekReader::undecided;
}

PeekResult serverNamePeek(std::span<const std::uint8_t> bytes) {
    switch (peekReaderFor(bytes)) {
    case PeekReader::tls:
        return tlsServerName(bytes);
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

}  // namespace kestrand
