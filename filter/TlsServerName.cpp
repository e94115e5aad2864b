#include "filter/TlsServerName.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "filter/ByteCursor.h"

namespace kestrand {

namespace {

constexpr std::uint8_t changeCipherSpecType = 20;
constexpr std::uint8_t handshakeContentType = 22;
constexpr std::uint64_t clientHelloType = 1;
constexpr std::uint64_t serverNameExtension = 0;
constexpr std::uint64_t hostNameType = 0;
constexpr std::size_t handshakeHeaderLength = 4;
constexpr std::uint64_t longestSessionID = 32;
constexpr std::uint8_t tlsMajorVersion = 3;

// What the hello's own bytes say so far.
enum class HelloParse { name, noName, needMore, malformed };

struct HelloFields {
    HelloParse what = HelloParse::needMore;
    std::string name;
};

bool isAscii(std::span<const std::uint8_t> bytes) {
    for (auto b : bytes)
        if (b > 127) return false;
    return true;
}

// Reads one ClientHello handshake message, from its type byte on. With
// `complete`, `hello` is the whole message as its length declares it and a
// read past its end is malformed; otherwise it is the part that has come
// and a read past it waits for more.
class HelloParser {
public:
    HelloParser(std::span<const std::uint8_t> hello, bool complete) : cursor_(hello), complete_(complete) {}

    HelloFields parse() {
        auto type = cursor_.number(1);
        if (!type) return short_();
        if (*type != clientHelloType) return {HelloParse::malformed, {}};
        if (!cursor_.skip(3 + 34)) return short_();  // length, client version and random
        auto sessionID = cursor_.number(1);
        if (!sessionID) return short_();
        if (*sessionID > longestSessionID) return {HelloParse::malformed, {}};
        if (!cursor_.skip(*sessionID) || !skipPrefixed(2) || !skipPrefixed(1)) return short_();  // suites, compression
        if (complete_ && cursor_.remaining() == 0) return {HelloParse::noName, {}};  // no extensions at all
        auto length = cursor_.number(2);
        if (!length) return short_();
        bool blockComplete = cursor_.remaining() >= *length;
        if (complete_ && !blockComplete) return {HelloParse::malformed, {}};
        auto block = blockComplete ? *cursor_.take(*length) : *cursor_.take(cursor_.remaining());
        return walkExtensions(block, blockComplete);
    }

private:
    HelloFields short_() const { return {complete_ ? HelloParse::malformed : HelloParse::needMore, {}}; }

    bool skipPrefixed(std::size_t lengthBytes) {
        auto length = cursor_.number(lengthBytes);
        return length && cursor_.skip(*length);
    }

    static HelloFields walkExtensions(std::span<const std::uint8_t> extensions, bool complete) {
        const HelloFields cut{complete ? HelloParse::malformed : HelloParse::needMore, {}};
        ByteCursor block(extensions);
        while (block.remaining() > 0) {
            auto type = block.number(2);
            auto length = type ? block.number(2) : std::nullopt;
            auto body = length ? block.take(*length) : std::nullopt;
            if (!body) return cut;
            if (*type == serverNameExtension) return serverNameEntry(*body);
        }
        return {complete ? HelloParse::noName : HelloParse::needMore, {}};
    }

    // The one host_name entry of a server_name extension's body, read
    // within the body as servers read it.
    static HelloFields serverNameEntry(std::span<const std::uint8_t> body) {
        ByteCursor entry(body);
        const HelloFields malformed{HelloParse::malformed, {}};
        auto listLength = entry.number(2);
        if (!listLength || *listLength != entry.remaining()) return malformed;
        auto type = entry.number(1);
        if (!type || *type != hostNameType) return malformed;
        auto nameLength = entry.number(2);
        auto name = nameLength ? entry.take(*nameLength) : std::nullopt;
        if (!name || !isAscii(*name)) return malformed;
        return {HelloParse::name, std::string(name->begin(), name->end())};
    }

    ByteCursor cursor_;
    bool complete_;
};

std::size_t recordLengthAt(std::span<const std::uint8_t> bytes, std::size_t at) {
    return (static_cast<std::size_t>(bytes[at + 3]) << 8) | bytes[at + 4];
}

std::optional<std::size_t> handshakeLength(std::span<const std::uint8_t> handshake) {
    if (handshake.size() < handshakeHeaderLength) return std::nullopt;
    return handshakeHeaderLength + ((static_cast<std::size_t>(handshake[1]) << 16) |
                                    (static_cast<std::size_t>(handshake[2]) << 8) | handshake[3]);
}

// One hello read from the records that start at some position.
struct HelloReading {
    // found, giveUp (a whole hello without a name), needMore or unreadable.
    PeekResult result;
    // With found or giveUp: where the record that ends the hello ends.
    std::size_t end = 0;
};

// Within the read limit, or unreadable.
PeekResult needUpTo(std::size_t n, std::vector<std::string> names = {}) {
    if (n > tlsReadLimit) return PeekResult::unreadable(std::move(names));
    return PeekResult::needMore(n, std::move(names));
}

// What the part of a hello that has come says when the records stop short
// of its end with `stop` (needMore or unreadable): its name, when that has
// come whole, goes with it.
PeekResult withNameSoFar(std::span<const std::uint8_t> handshake, PeekResult stop) {
    if (handshake.empty()) return stop;
    auto fields = HelloParser(handshake, false).parse();
    if (fields.what == HelloParse::malformed) return PeekResult::unreadable();
    if (fields.what == HelloParse::name) stop.names = {std::move(fields.name)};
    return stop;
}

// Joins the fragments of the handshake records from `at` on until the
// hello in them is whole, skipping empty records. The hello is parsed once
// the records at hand are joined, not after each one: a hello in records of
// one byte costs no more than one in a single record.
HelloReading readHelloAt(std::span<const std::uint8_t> bytes, std::size_t at) {
    std::vector<std::uint8_t> handshake;
    std::size_t emptyRecords = 0;
    for (;;) {
        if (auto length = handshakeLength(handshake); length && handshake.size() >= *length) {
            auto fields = HelloParser(std::span<const std::uint8_t>(handshake).first(*length), true).parse();
            if (fields.what == HelloParse::name) return {PeekResult::found(std::move(fields.name)), at};
            if (fields.what == HelloParse::noName) return {PeekResult::giveUp(), at};
            return {PeekResult::unreadable(), 0};
        }
        if (bytes.size() < at + tlsRecordHeaderLength) {
            if (bytes.size() > at && bytes[at] != handshakeContentType)
                return {withNameSoFar(handshake, PeekResult::unreadable()), 0};
            return {withNameSoFar(handshake, needUpTo(at + tlsRecordHeaderLength)), 0};
        }
        std::size_t length = recordLengthAt(bytes, at);
        std::size_t end = at + tlsRecordHeaderLength + length;
        bool fits = bytes[at] == handshakeContentType && length <= tlsLargestRecord - tlsRecordHeaderLength &&
                    end <= tlsReadLimit && (length > 0 || ++emptyRecords <= tlsEmptyRecordsSkipped);
        if (!fits) return {withNameSoFar(handshake, PeekResult::unreadable()), 0};
        if (bytes.size() < end) return {withNameSoFar(handshake, needUpTo(end)), 0};
        handshake.insert(handshake.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at + tlsRecordHeaderLength),
                         bytes.begin() + static_cast<std::ptrdiff_t>(end));
        at = end;
    }
}

std::vector<std::string> joined(std::vector<std::string> names, const PeekResult& more) {
    names.insert(names.end(), more.names.begin(), more.names.end());
    return names;
}

// Whether a handshake record's fragment starts a ClientHello. An
// encrypted Finished (TLS 1.2, after ChangeCipherSpec) is at least 32
// bytes of noise: beside a hello's type it must also show a length below
// 64 KiB and a legacy version of major number 3 to count, which noise
// does about once in 2^24 tries; any minor number counts, as servers that
// go by the supported_versions extension take any.
bool startsHello(std::span<const std::uint8_t> fragment) {
    if (fragment.empty() || fragment[0] != clientHelloType) return false;
    if (fragment.size() < 6) return true;
    return fragment[1] == 0 && fragment[4] == tlsMajorVersion;
}

// Whether the first bytes can start TLS: a handshake record whose
// version's major number is 3, which servers demand of a first record.
// Tested before any length, so foreign bytes give up at once instead of
// asking for more.
bool startsTls(std::span<const std::uint8_t> bytes) {
    return bytes[0] == handshakeContentType && (bytes.size() < 2 || bytes[1] == tlsMajorVersion);
}

}  // namespace

PeekResult tlsServerName(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return PeekResult::needMore(tlsRecordHeaderLength);
    if (!startsTls(bytes)) return PeekResult::giveUp();
    auto first = readHelloAt(bytes, 0);
    // A name that has come counts while the rest of the hello is to come.
    if (first.result.kind == PeekResult::Kind::needMore && !first.result.names.empty())
        return PeekResult::found(std::move(first.result.names));
    return first.result;
}

namespace {

// The client's records from `at` on, after a hello that named `names`.
PeekResult afterHelloAt(std::span<const std::uint8_t> bytes, std::size_t at, std::vector<std::string> names) {
    auto done = [&] { return names.empty() ? PeekResult::giveUp() : PeekResult::found(names); };
    bool passedChangeCipherSpec = false;
    std::size_t emptyRecords = 0;
    for (;;) {
        if (bytes.size() < at + tlsRecordHeaderLength) {
            if (bytes.size() > at && bytes[at] != handshakeContentType && bytes[at] != changeCipherSpecType)
                return done();
            return needUpTo(at + tlsRecordHeaderLength, names);
        }
        std::uint8_t type = bytes[at];
        if (type != handshakeContentType && (type != changeCipherSpecType || passedChangeCipherSpec)) return done();
        std::size_t length = recordLengthAt(bytes, at);
        std::size_t end = at + tlsRecordHeaderLength + length;
        if (end - at > tlsLargestRecord || end > tlsReadLimit) return PeekResult::unreadable(names);
        if (bytes.size() < end) return needUpTo(end, names);
        if (type == changeCipherSpecType) {
            passedChangeCipherSpec = true;
        } else if (length == 0) {
            if (++emptyRecords > tlsEmptyRecordsSkipped) return PeekResult::unreadable(names);
        } else if (startsHello(bytes.subspan(at + tlsRecordHeaderLength, length))) {
            auto second = readHelloAt(bytes, at);
            auto kind = second.result.kind;
            auto all = joined(std::move(names), second.result);
            if (kind == PeekResult::Kind::found || kind == PeekResult::Kind::giveUp)
                return all.empty() ? PeekResult::giveUp() : PeekResult::found(std::move(all));
            if (kind == PeekResult::Kind::needMore) return PeekResult::needMore(second.result.byteCount, std::move(all));
            return PeekResult::unreadable(std::move(all));
        } else {
            return done();  // the rest of a handshake without a second hello, or encrypted
        }
        at = end;
    }
}

}  // namespace

PeekResult tlsServerNames(std::span<const std::uint8_t> bytes) {
    auto first = tlsFirstHello(bytes);
    if (first.kind != PeekResult::Kind::readOn) return first;
    return afterHelloAt(bytes, first.byteCount, std::move(first.names));
}

PeekResult tlsFirstHello(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return PeekResult::needMore(tlsRecordHeaderLength);
    if (!startsTls(bytes)) return PeekResult::giveUp();
    auto first = readHelloAt(bytes, 0);
    if (first.result.kind != PeekResult::Kind::found && first.result.kind != PeekResult::Kind::giveUp)
        return first.result;
    return PeekResult::readOn(first.end, std::move(first.result.names));
}

PeekResult tlsAfterHello(std::span<const std::uint8_t> bytes) { return afterHelloAt(bytes, 0, {}); }

}  // namespace kestrand
