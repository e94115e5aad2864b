#include "filter/ServerNamePeek.h"

#include <algorithm>
#include <string_view>

namespace kestrand {

namespace {

constexpr std::uint8_t handshakeRecord = 22;
constexpr std::uint8_t changeCipherSpecRecord = 20;
constexpr std::uint8_t alertRecord = 21;

// A record a TLS server reads before or between hellos.
bool isTlsRecord(std::uint8_t type) {
    return type == handshakeRecord || type == changeCipherSpecRecord || type == alertRecord;
}
bool isMethodCharacter(std::uint8_t c) { return (c >= 'A' && c <= 'Z') || c == '-' || c == '_'; }

// Servers skip empty lines before a request line, and lenient ones white
// space too.
std::size_t emptyLinesBefore(std::span<const std::uint8_t> bytes) {
    std::size_t at = 0;
    while (at < bytes.size() && isRequestLineSpace(bytes[at])) ++at;
    return at;
}

// The second half of the HTTP/2 preface ("PRI * HTTP/2.0" is read as a
// request line): binary frames follow it.
bool isHttp2PrefaceEnd(std::span<const std::uint8_t> bytes) {
    constexpr std::string_view end = "SM\r\n\r\n";
    return bytes.size() >= end.size() && std::equal(end.begin(), end.end(), bytes.begin());
}

// Text that a server reading requests on the connection reads as one.
bool isText(std::uint8_t c) { return c >= 0x20 && c < 0x7f; }

}  // namespace

PeekReader peekReaderFor(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return PeekReader::undecided;
    if (isTlsRecord(bytes[0])) return PeekReader::tls;
    auto start = emptyLinesBefore(bytes);
    // Nothing but empty lines: a request may follow, up to the header bound.
    if (start == bytes.size()) return start >= httpLongestHeaderBlock ? PeekReader::http : PeekReader::undecided;
    auto method = bytes.subspan(start);
    // nginx takes a method that starts with "_" or "-" too.
    if (!isMethodCharacter(method[0])) return PeekReader::none;
    // A method of any length, ended by any white space a lenient server
    // splits at (nginx takes long made-up methods, Python a tab after one);
    // the request line then tells whether the bytes are HTTP.
    for (std::size_t i = 1; i < method.size(); ++i) {
        if (isRequestLineSpace(method[i])) return PeekReader::http;
        if (!isMethodCharacter(method[i])) return PeekReader::none;
    }
    return start + method.size() >= httpLongestHeaderBlock ? PeekReader::http : PeekReader::undecided;
}

PeekResult serverNamePeek(std::span<const std::uint8_t> bytes, ReadingProgress* progress) {
    switch (peekReaderFor(bytes)) {
    case PeekReader::tls:
        return tlsFirstHello(bytes, progress);
    case PeekReader::http:
        return httpHost(bytes, progress);
    case PeekReader::undecided:
        // A method's first letters: the HTTP reader asks for more.
        return bytes.empty() ? PeekResult::needMore(tlsRecordHeaderLength) : httpHost(bytes, progress);
    case PeekReader::none:
        break;
    }
    return PeekResult::giveUp();
}

PeekResult serverNamePeekAfter(std::span<const std::uint8_t> bytes, ReadingProgress* progress) {
    if (bytes.empty()) return PeekResult::needMore(tlsRecordHeaderLength);
    if (isTlsRecord(bytes[0])) return tlsAfterHello(bytes, progress);
    if (isHttp2PrefaceEnd(bytes)) return PeekResult::giveUp();
    switch (peekReaderFor(bytes)) {
    case PeekReader::http:
    case PeekReader::undecided:
        return httpFollowingRequest(bytes, progress);
    case PeekReader::tls:
    case PeekReader::none:
        break;
    }
    // Text after a request is read by its server as the next request;
    // binary (TLS application data, WebSocket frames, HTTP/2) is not.
    auto start = emptyLinesBefore(bytes);
    if (start < bytes.size() && isText(bytes[start])) return PeekResult::unreadable();
    return PeekResult::giveUp();
}

}  // namespace kestrand
