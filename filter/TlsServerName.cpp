#include "filter/TlsServerName.h"

#include <optional>
#include <string>
#include <vector>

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

// Reads a whole ClientHello handshake message, from its type byte on.
PeekResult readHello(std::span<const std::uint8_t> handshake) {
    ByteCursor cursor(handshake);
    auto handshakeType = cursor.number(1);
    if (!handshakeType || *handshakeType != clientHelloType) return PeekResult::giveUp();
    auto extensions = extensionBlock(cursor);
    if (!extensions) return PeekResult::giveUp();
    return walkExtensions(*extensions);
}

std::size_t recordLengthAt(std::span<const std::uint8_t> bytes, std::size_t at) {
    return (static_cast<std::size_t>(bytes[at + 3]) << 8) | bytes[at + 4];
}

// The handshake's whole length (type and length bytes included), once its
// first four bytes are there.
std::optional<std::size_t> handshakeLength(std::span<const std::uint8_t> handshake) {
    if (handshake.size() < 4) return std::nullopt;
    return 4 + ((static_cast<std::size_t>(handshake[1]) << 16) | (static_cast<std::size_t>(handshake[2]) << 8) |
                handshake[3]);
}

// A hello longer than its first record goes on in the records after it:
// their fragments are joined until the handshake is whole, within the
// largest record's byte count. Nothing when the bytes after the first
// record are not a handshake record at all: then the hello is read over
// the peeked bytes as they stand.
std::optional<PeekResult> joinedHello(std::span<const std::uint8_t> bytes, std::size_t firstEnd) {
    std::vector<std::uint8_t> joined(bytes.begin() + tlsRecordHeaderLength,
                                     bytes.begin() + static_cast<std::ptrdiff_t>(firstEnd));
    std::size_t at = firstEnd;
    for (;;) {
        if (auto length = handshakeLength(joined); length && *length <= joined.size()) return readHello(joined);
        if (at + tlsRecordHeaderLength > tlsLargestRecord) return PeekResult::giveUp();
        if (bytes.size() == at) return PeekResult::needMore(at + tlsRecordHeaderLength);
        if (bytes[at] != handshakeContentType) {
            if (at == firstEnd) return std::nullopt;
            return PeekResult::giveUp();
        }
        if (bytes.size() < at + tlsRecordHeaderLength) return PeekResult::needMore(at + tlsRecordHeaderLength);
        std::size_t length = recordLengthAt(bytes, at);
        std::size_t end = at + tlsRecordHeaderLength + length;
        if (length == 0 || end > tlsLargestRecord) return PeekResult::giveUp();
        if (bytes.size() < end) return PeekResult::needMore(end);
        joined.insert(joined.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at + tlsRecordHeaderLength),
                      bytes.begin() + static_cast<std::ptrdiff_t>(end));
        at = end;
    }
}

}  // namespace

PeekResult tlsServerName(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return PeekResult::needMore(tlsRecordHeaderLength);
    // The content type is tested before any length, so foreign bytes give
    // up at once instead of asking for more.
    if (bytes[0] != handshakeContentType) return PeekResult::giveUp();
    if (bytes.size() < tlsRecordHeaderLength) return PeekResult::needMore(tlsRecordHeaderLength);
    std::size_t recordEnd = recordLengthAt(bytes, 0) + tlsRecordHeaderLength;
    if (recordEnd > tlsLargestRecord) return PeekResult::giveUp();
    if (bytes.size() < recordEnd) return PeekResult::needMore(recordEnd);

    auto first = bytes.subspan(tlsRecordHeaderLength, recordEnd - tlsRecordHeaderLength);
    if (!first.empty() && first[0] != clientHelloType) return PeekResult::giveUp();
    // A hello cut into several records (a short first one) is joined;
    // otherwise the reads are bounded by the bytes peeked, not by the
    // declared record length.
    if (auto length = handshakeLength(first); !first.empty() && (!length || *length > first.size())) {
        if (auto joined = joinedHello(bytes, recordEnd)) return *joined;
    }
    return readHello(bytes.subspan(tlsRecordHeaderLength));
}

}  // namespace kestrand
