#include "filter/TlsServerName.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "filter/ByteCursor.h"

namespace kestrand {

namespace {

constexpr std::uint8_t changeCipherSpecType = 20;
constexpr std::uint8_t alertType = 21;
constexpr std::uint8_t handshakeContentType = 22;
constexpr std::uint8_t applicationDataType = 23;
constexpr std::uint64_t clientHelloType = 1;
constexpr std::uint64_t serverNameExtension = 0;
constexpr std::uint64_t hostNameType = 0;
constexpr std::uint64_t longestSessionID = 32;
constexpr std::uint8_t tlsMajorVersion = 3;
constexpr std::uint64_t supportedVersionsExtension = 43;
constexpr std::uint64_t earlyDataExtension = 42;
constexpr std::uint64_t tls12Version = 0x0303;

// What the hello's own bytes say so far.
enum class HelloParse { name, noName, needMore, malformed };

struct HelloFields {
    HelloParse what = HelloParse::needMore;
    std::string name;
    // A whole hello that offers TLS 1.3 (or might: its extensions were not
    // all read) may get a HelloRetryRequest and a second hello after it.
    bool offersTls13 = true;
    // A whole hello that offers early_data: rejected early data may come
    // between it and a second hello.
    bool offersEarlyData = false;
};

// Whether a supported_versions body lists a version above TLS 1.2; a body
// that cannot be read may.
bool listsTls13(std::span<const std::uint8_t> body) {
    ByteCursor list(body);
    auto length = list.number(1);
    if (!length || *length != list.remaining() || *length % 2 != 0) return true;
    while (list.remaining() > 0)
        if (*list.number(2) > tls12Version) return true;
    return false;
}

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
        if (complete_ && cursor_.remaining() == 0) return {HelloParse::noName, {}, false};  // no extensions at all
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

    // The name as soon as it has come; in a whole hello the walk goes on
    // to the end, to learn whether the hello offers TLS 1.3.
    static HelloFields walkExtensions(std::span<const std::uint8_t> extensions, bool complete) {
        const HelloFields cut{complete ? HelloParse::malformed : HelloParse::needMore, {}};
        HelloFields fields{complete ? HelloParse::noName : HelloParse::needMore, {}};
        bool versionsListed = false;
        bool tls13 = false;
        bool earlyData = false;
        ByteCursor block(extensions);
        while (block.remaining() > 0) {
            auto type = block.number(2);
            auto length = type ? block.number(2) : std::nullopt;
            auto body = length ? block.take(*length) : std::nullopt;
            if (!body) return fields.what == HelloParse::name ? fields : cut;
            if (*type == serverNameExtension && fields.what != HelloParse::name) {
                fields = serverNameEntry(*body);
                if (fields.what != HelloParse::name || !complete) return fields;
            } else if (*type == earlyDataExtension) {
                earlyData = true;
            } else if (*type == supportedVersionsExtension) {
                versionsListed = true;
                tls13 = tls13 || listsTls13(*body);
            }
        }
        fields.offersTls13 = versionsListed && tls13;
        fields.offersEarlyData = earlyData;
        return fields;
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
    if (handshake.size() < tlsHandshakeHeaderLength) return std::nullopt;
    return tlsHandshakeHeaderLength + ((static_cast<std::size_t>(handshake[1]) << 16) |
                                       (static_cast<std::size_t>(handshake[2]) << 8) | handshake[3]);
}

// Records a server passes over: ChangeCipherSpec (ignored in TLS 1.3),
// alerts (warnings are ignored; a fatal one ends the connection, so
// reading past it judges nothing the server acts on) and empty handshake
// records.
bool isSkipped(std::uint8_t type, std::size_t length) {
    return type == changeCipherSpecType || type == alertType || (type == handshakeContentType && length == 0);
}

// A record of a type that a reading goes on through.
bool isReadType(std::uint8_t type) {
    return type == handshakeContentType || type == changeCipherSpecType || type == alertType;
}

// One hello read from the records that start at some position.
struct HelloReading {
    // found, giveUp (a whole hello without a name), needMore or unreadable.
    PeekResult result;
    // With found or giveUp: where the record that ends the hello ends.
    std::size_t end = 0;
    // With found or giveUp: the hello offers TLS 1.3, so a server may ask
    // for a second one.
    bool mayRetry = true;
    // With found or giveUp: the hello offers early_data too.
    bool earlyData = false;
};

// Within the read limit from the reading's first byte, or unreadable.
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
// hello in them is whole, skipping the records a server skips (counted in
// `skipped`). The hello is parsed once the records at hand are joined, not
// after each one: a hello in records of one byte costs no more than one in
// a single record.
HelloReading readHelloAt(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t& skipped) {
    // Joined into a buffer each thread keeps: a long hello is read again
    // as each of its segments comes, and a fresh buffer every time costs
    // its pages anew.
    thread_local std::vector<std::uint8_t> handshake;
    handshake.clear();
    for (;;) {
        if (auto length = handshakeLength(handshake); length && *length > tlsHandshakeHeaderLength + tlsLongestHello)
            return {withNameSoFar(handshake, PeekResult::unreadable()), 0};
        if (auto length = handshakeLength(handshake); length && handshake.size() >= *length) {
            // More after the hello in its record: the server reads it as
            // the client's next message, which is not read here.
            if (handshake.size() > *length) return {withNameSoFar(handshake, PeekResult::unreadable()), 0};
            auto fields = HelloParser(handshake, true).parse();
            if (fields.what == HelloParse::name)
                return {PeekResult::found(std::move(fields.name)), at, fields.offersTls13, fields.offersEarlyData};
            if (fields.what == HelloParse::noName)
                return {PeekResult::giveUp(), at, fields.offersTls13, fields.offersEarlyData};
            return {PeekResult::unreadable(), 0};
        }
        if (bytes.size() < at + tlsRecordHeaderLength) {
            if (bytes.size() > at && !isReadType(bytes[at]))
                return {withNameSoFar(handshake, PeekResult::unreadable()), 0};
            return {withNameSoFar(handshake, needUpTo(at + tlsRecordHeaderLength)), 0};
        }
        std::uint8_t type = bytes[at];
        std::size_t length = recordLengthAt(bytes, at);
        std::size_t end = at + tlsRecordHeaderLength + length;
        bool fits = isReadType(type) && length <= tlsLargestFragment && end <= tlsReadLimit &&
                    (!isSkipped(type, length) || ++skipped <= tlsSkippedRecords);
        if (!fits) return {withNameSoFar(handshake, PeekResult::unreadable()), 0};
        if (bytes.size() < end) return {withNameSoFar(handshake, needUpTo(end)), 0};
        if (!isSkipped(type, length))
            handshake.insert(handshake.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at + tlsRecordHeaderLength),
                             bytes.begin() + static_cast<std::ptrdiff_t>(end));
        at = end;
    }
}

std::vector<std::string> joined(std::vector<std::string> names, const PeekResult& more) {
    names.insert(names.end(), more.names.begin(), more.names.end());
    return names;
}

// Whether a handshake record's fragment starts a ClientHello that a server
// may take: the message type alone decides, whatever legacy version
// follows it, unless it declares more than any server reads. An encrypted
// Finished (TLS 1.2, after ChangeCipherSpec) is noise that starts with a
// hello's type once in 256 tries and also declares a length a server
// takes once in about 128 of those.
bool startsHello(std::span<const std::uint8_t> fragment) {
    if (fragment.empty() || fragment[0] != clientHelloType) return false;
    auto length = handshakeLength(fragment);
    return !length || *length <= tlsHandshakeHeaderLength + tlsLongestHello;
}

// Whether the first bytes can start TLS: a record that a server reads
// before the first hello (a handshake record, or one it skips), whose
// version's major number is 3, which servers demand of a first record.
// Tested before any length, so foreign bytes give up at once instead of
// asking for more.
bool startsTls(std::span<const std::uint8_t> bytes) {
    return isReadType(bytes[0]) && (bytes.size() < 2 || bytes[1] == tlsMajorVersion);
}

// The records after a first hello that offered early_data, from `at`, as
// a server that asked for a retry reads them: application data (the
// rejected early data) within OpenSSL's bounds, ChangeCipherSpec and
// alerts are passed over, and the record that starts the next hello is
// where the reading reads on. Anything else, or more early data than the
// bound, is unreadable: such a server fails on it, and one that asked for
// no retry is not told apart here.
PeekResult throughEarlyData(std::span<const std::uint8_t> bytes, std::size_t at, std::vector<std::string> names,
                            std::size_t& skipped) {
    std::size_t earlyData = 0;
    for (;;) {
        if (bytes.size() < at + tlsRecordHeaderLength) {
            if (bytes.size() > at && !isReadType(bytes[at]) && bytes[at] != applicationDataType)
                return PeekResult::unreadable(std::move(names));
            return needUpTo(at + tlsRecordHeaderLength, std::move(names));
        }
        const std::uint8_t type = bytes[at];
        const std::size_t length = recordLengthAt(bytes, at);
        const std::size_t end = at + tlsRecordHeaderLength + length;
        bool passed = false;
        if (type == applicationDataType) {
            earlyData += length;
            passed = bytes[at + 1] == tlsMajorVersion && length <= tlsLargestFragment &&
                     earlyData <= tlsEarlyDataBound && (length > 0 || ++skipped <= tlsSkippedRecords);
        } else if (type == changeCipherSpecType || type == alertType) {
            passed = length <= tlsLargestFragment && ++skipped <= tlsSkippedRecords;
        } else if (type == handshakeContentType && length > 0 && length <= tlsLargestFragment) {
            if (end > tlsReadLimit) return PeekResult::unreadable(std::move(names));
            if (bytes.size() < end) return needUpTo(end, std::move(names));
            if (!startsHello(bytes.subspan(at + tlsRecordHeaderLength, length)))
                return PeekResult::unreadable(std::move(names));
            return PeekResult::readOn(at, std::move(names));
        }
        if (!passed || end > tlsReadLimit) return PeekResult::unreadable(std::move(names));
        if (bytes.size() < end) return needUpTo(end, std::move(names));
        at = end;
    }
}

}  // namespace

PeekResult tlsServerName(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return PeekResult::needMore(tlsRecordHeaderLength);
    if (!startsTls(bytes)) return PeekResult::giveUp();
    std::size_t skipped = 0;
    auto first = readHelloAt(bytes, 0, skipped);
    // A name that has come counts while the rest of the hello is to come.
    if (first.result.kind == PeekResult::Kind::needMore && !first.result.names.empty())
        return PeekResult::found(std::move(first.result.names));
    return first.result;
}

namespace {

// The client's records after a hello that named `names`, from their own
// first byte.
PeekResult afterHello(std::span<const std::uint8_t> bytes, std::vector<std::string> names) {
    auto done = [&] { return names.empty() ? PeekResult::giveUp() : PeekResult::found(names); };
    std::size_t skipped = 0;
    for (std::size_t at = 0;;) {
        if (bytes.size() < at + tlsRecordHeaderLength) {
            if (bytes.size() > at && !isReadType(bytes[at])) return done();
            return needUpTo(at + tlsRecordHeaderLength, names);
        }
        std::uint8_t type = bytes[at];
        if (!isReadType(type)) return done();  // encrypted, or no record a server reads here
        std::size_t length = recordLengthAt(bytes, at);
        std::size_t end = at + tlsRecordHeaderLength + length;
        if (length > tlsLargestFragment || end > tlsReadLimit) return PeekResult::unreadable(names);
        if (bytes.size() < end) return needUpTo(end, names);
        if (isSkipped(type, length)) {
            if (++skipped > tlsSkippedRecords) return PeekResult::unreadable(names);
            at = end;
            continue;
        }
        if (!startsHello(bytes.subspan(at + tlsRecordHeaderLength, length)))
            return done();  // the rest of a handshake without a second hello, or encrypted
        auto second = readHelloAt(bytes, at, skipped);
        auto kind = second.result.kind;
        auto all = joined(std::move(names), second.result);
        if (kind == PeekResult::Kind::found || kind == PeekResult::Kind::giveUp)
            return all.empty() ? PeekResult::giveUp() : PeekResult::found(std::move(all));
        if (kind == PeekResult::Kind::needMore) return PeekResult::needMore(second.result.byteCount, std::move(all));
        return PeekResult::unreadable(std::move(all));
    }
}

}  // namespace

PeekResult tlsServerNames(std::span<const std::uint8_t> bytes) {
    auto first = tlsFirstHello(bytes);
    if (first.kind != PeekResult::Kind::readOn) return first;
    auto after = afterHello(bytes.subspan(first.byteCount), std::move(first.names));
    if (after.kind == PeekResult::Kind::needMore) after.byteCount += first.byteCount;
    return after;
}

PeekResult tlsFirstHello(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return PeekResult::needMore(tlsRecordHeaderLength);
    if (!startsTls(bytes)) return PeekResult::giveUp();
    std::size_t skipped = 0;
    auto first = readHelloAt(bytes, 0, skipped);
    if (first.result.kind != PeekResult::Kind::found && first.result.kind != PeekResult::Kind::giveUp)
        return first.result;
    // Only TLS 1.3 has a HelloRetryRequest: after a hello that does not
    // offer it nothing the client sends is a hello, and the flow need not
    // stay in the queue for its next records.
    if (!first.mayRetry) return first.result;
    if (first.earlyData) return throughEarlyData(bytes, first.end, std::move(first.result.names), skipped);
    return PeekResult::readOn(first.end, std::move(first.result.names));
}

PeekResult tlsAfterHello(std::span<const std::uint8_t> bytes) { return afterHello(bytes, {}); }

}  // namespace kestrand
