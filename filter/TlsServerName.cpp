#include "filter/TlsServerName.h"

#include <optional>
#include <string>

#include "filter/ByteCursor.h"

namespace kestrand {

namespace {

constexpr std::uint64_t handshakeContentType = 22;
constexpr std::uint64_t clientHelloType = 1;
constexpr std::uint64_t serverNameExtension = 0;
constexpr std::uint64_t hostNameType = 0;

// Skips a field whose length comes first in `lengthBytes` bytes.
bool skipPrefixed(ByteCursor& cursor, std::size_t lengthBytes) {
    auto length = cursor.number(lengthBytes);
    return length && cursor.skip(*length);
}

// Walks the ClientHello body up to the extension block. The reads are
// bounded by the bytes peeked only, not by the declared record or
// handshake lengths.
std::optional<std::span<const std::uint8_t>> extensionBlock(ByteCursor& cursor) {
    if (!cursor.skip(3)) return std::nullopt;   // handshake length
    if (!cursor.skip(34)) return std::nullopt;  // client version and random
    if (!skipPrefixed(cursor, 1)) return std::nullopt;  // session id
    if (!skipPrefixed(cursor, 2)) return std::nullopt;  // cipher suites
    if (!skipPrefixed(cursor, 1)) return std::nullopt;  // compression methods
    auto length = cursor.number(2);
    if (!length) return std::nullopt;
    // A block that runs past the bytes at hand counts as empty.
    auto block = cursor.take(*length);
    return block ? *block : std::span<const std::uint8_t>{};
}

bool isAscii(std::span<const std::uint8_t> bytes) {
    for (auto b : bytes)
        if (b > 127) return false;
    return true;
}

// Reads the first entry of a server_name extension; `block` stands right
// after the extension's own length, which is deliberately not used as a
// bound: the block's end is.
PeekResult serverNameEntry(ByteCursor& block) {
    if (!block.skip(2)) return PeekResult::giveUp();  // server name list length
    auto type = block.number(1);
    if (!type || *type != hostNameType) return PeekResult::giveUp();
    auto length = block.number(2);
    if (!length) return PeekResult::giveUp();
    auto name = block.take(*length);
    if (!name || !isAscii(*name)) return PeekResult::giveUp();
    return PeekResult::found(std::string(name->begin(), name->end()));
}

PeekResult walkExtensions(std::span<const std::uint8_t> extensions) {
    ByteCursor block(extensions);
    while (true) {
        if (block.remaining() < 2) return PeekResult::giveUp();
        auto type = block.number(2);
        if (block.remaining() < 2) return PeekResult::giveUp();
        auto length = block.number(2);
        if (*type == serverNameExtension) return serverNameEntry(block);
        if (!block.skip(*length)) return PeekResult::giveUp();
    }
}

}  // namespace

PeekResult tlsServerName(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return PeekResult::needMore(tlsRecordHeaderLength);
    // The content type is tested before any length, so foreign bytes give
    // up at once instead of asking for more.
    ByteCursor cursor(bytes);
    if (*cursor.number(1) != handshakeContentType) return PeekResult::giveUp();
    if (!cursor.skip(2)) return PeekResult::needMore(tlsRecordHeaderLength);  // record version
    auto recordLength = cursor.number(2);
    if (!recordLength) return PeekResult::needMore(tlsRecordHeaderLength);
    std::size_t recordEnd = static_cast<std::size_t>(*recordLength) + tlsRecordHeaderLength;
    if (recordEnd > tlsLargestRecord) return PeekResult::giveUp();
    if (bytes.size() < recordEnd) return PeekResult::needMore(recordEnd);

    auto handshakeType = cursor.number(1);
    if (!handshakeType || *handshakeType != clientHelloType) return PeekResult::giveUp();
    auto extensions = extensionBlock(cursor);
    if (!extensions) return PeekResult::giveUp();
    return walkExtensions(*extensions);
}

}  // namespace kestrand
