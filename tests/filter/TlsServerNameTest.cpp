/*
 * Checks how server names are read from the bytes a TLS client sends, from a peek of no bytes up
 * to the longest reading allowed. Helpers build hellos, cut them into records and put other
 * records between them; tables then pair such bytes with the expected result. One reader is tested
 * for the name in a first hello, another for the names in the whole client stream, including a
 * second hello after a retry. A further pair splits that work: the first says where to read on,
 * the second judges the bytes from there. Names already read stay in the result when the reading
 * waits or fails.
 */
#include "filter/TlsServerName.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <vector>

#include "tests/filter/ClientHelloSupport.h"
#include "tests/filter/PrintSupport.h"

namespace kestrand {
namespace {

using test::Bytes;
using test::clientHello;
using test::ClientHelloShape;
using test::extension;
using test::realisticClientHello;
using test::serverNameExtension;

// Five bytes: the type, version 3.1 and the length in two bytes, so recordHeader(22, 512) is 22,
// 3, 1, 2, 0. No body is added, which lets a test declare a length that its bytes do not have.
Bytes recordHeader(std::uint8_t type, std::size_t length) {
    Bytes out{type, 3, 1};
    test::appendNumber(out, length, 2);
    return out;
}

// Here n must not exceed the size, or the end iterator would lie outside the vector.
Bytes prefix(const Bytes& bytes, std::size_t n) { return Bytes(bytes.begin(), bytes.begin() + n); }

// Leaves the rest of the shape at its defaults, so that two cases differ in their extensions
// alone.
ClientHelloShape withExtensions(std::vector<Bytes> extensions) {
    ClientHelloShape shape;
    shape.extensions = std::move(extensions);
    return shape;
}

// Fills with zeros up to the given total size, the header included; a smaller size would cut bytes
// off.
Bytes padded(Bytes bytes, std::size_t size) {
    bytes.resize(size, 0);
    return bytes;
}

struct Case {
    const char* what;
    Bytes bytes;
    PeekResult expected;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

class TlsServerNameCases : public testing::TestWithParam<Case> {};

TEST_P(TlsServerNameCases, ReadsAsExpected) {
    const auto& c = GetParam();
    EXPECT_EQ(tlsServerName(c.bytes), c.expected) << c.what;
}

// Bytes 2 and 3 of an extension, after its two type bytes, hold its length. Changing them alone
// makes the declared length disagree with the bytes that follow: with 0, the name entry lies
// outside its own extension.
Bytes sniWithDeclaredLength(std::string_view name, std::size_t declared) {
    auto ext = serverNameExtension(name);
    ext[2] = static_cast<std::uint8_t>(declared >> 8);
    ext[3] = static_cast<std::uint8_t>(declared);
    return ext;
}

// The name's own length is at bytes 7 and 8: two bytes each for the type, the extension's length
// and the list's length come first, then one for the name type. With 200 declared for
// "example.com", the name claims far more than its 11 bytes.
Bytes sniWithNameLength(std::string_view name, std::size_t declared) {
    auto ext = serverNameExtension(name);
    ext[7] = static_cast<std::uint8_t>(declared >> 8);
    ext[8] = static_cast<std::uint8_t>(declared);
    return ext;
}

// The count in needMore is the total wanted from the start of the peek, not the number still
// missing: a record of 512 asks for 517 with its header, whether 5 or 300 bytes have come. An
// empty record asks for 10, its own header and the next one. The result giveUp stands for bytes
// that are not TLS or a hello that carries no server name; unreadable stands for a record or hello
// that breaks the format, such as a length that runs past its block.
INSTANTIATE_TEST_SUITE_P(
    Table, TlsServerNameCases,
    testing::Values(
        Case{"empty peek", {}, PeekResult::needMore(5)},
        Case{"a lone handshake byte", {22}, PeekResult::needMore(5)},
        Case{"a lone application-data byte", {23}, PeekResult::giveUp()},
        Case{"plain text", test::bytesOf("GET / HTTP/1.1\r\n"), PeekResult::giveUp()},
        Case{"record header cut short", {22, 3, 1, 0}, PeekResult::needMore(5)},
        // Servers refuse a first record of another major version.
        Case{"a handshake byte, then no TLS version", {22, 0x53, 0x53, 0x48, 0x2d}, PeekResult::giveUp()},
        Case{"record over 16384 bytes", recordHeader(22, 16385), PeekResult::unreadable()},
        Case{"record of exactly 16384 bytes, header only", recordHeader(22, 16384), PeekResult::needMore(16389)},
        Case{"record of 512 with 300 bytes peeked", padded(recordHeader(22, 512), 300), PeekResult::needMore(517)},
        Case{"empty record, the next one to come", recordHeader(22, 0), PeekResult::needMore(10)},
        Case{"server hello", clientHello([] {
                 auto s = withExtensions({serverNameExtension("example.com")});
                 // Type 2 is a ServerHello. Record and body stay well formed, so the type byte
                 // alone turns the result into unreadable.
                 s.handshakeType = 2;
                 return s;
             }()),
             PeekResult::unreadable()},
        Case{"browser hello", realisticClientHello("www.Example.com"), PeekResult::found("www.Example.com")},
        Case{"server name first", clientHello(withExtensions({serverNameExtension("a.example")})),
             PeekResult::found("a.example")},
        Case{"IPv4 literal", clientHello(withExtensions({serverNameExtension("192.0.2.1")})),
             PeekResult::found("192.0.2.1")},
        Case{"empty name", clientHello(withExtensions({serverNameExtension("")})), PeekResult::found("")},
        Case{"no server_name extension", clientHello(withExtensions({extension(23, {}), extension(10, {0, 2, 0, 29})})),
             PeekResult::giveUp()},
        Case{"no extensions at all", clientHello(withExtensions({})), PeekResult::giveUp()},
        Case{"name type 1", clientHello(withExtensions({serverNameExtension("example.com", 1)})),
             PeekResult::unreadable()},
        Case{"name with a byte above 127", clientHello(withExtensions({serverNameExtension("caf\xC3\xA9.example")})),
             PeekResult::unreadable()},
        Case{"extension before the name runs past the block",
             clientHello(withExtensions({extension(0x0a0a, {1, 2}, 4000), serverNameExtension("example.com")})),
             PeekResult::unreadable()},
        Case{"GREASE and other extensions before the name",
             clientHello(withExtensions({extension(0x2a2a, {}), extension(0xfafa, {1, 2, 3}), extension(23, {}),
                                         serverNameExtension("b.example"), extension(0x3a3a, {0})})),
             PeekResult::found("b.example")},
        Case{"extension block declared longer than the bytes",
             clientHello([] {
                 auto s = withExtensions({serverNameExtension("example.com")});
                 s.declaredExtensionsLength = 500;
                 return s;
             }()),
             PeekResult::unreadable()},
        // Servers read the entry within its extension's length.
        Case{"server_name entry past its extension's length",
             clientHello(withExtensions({sniWithDeclaredLength("c.example", 0)})), PeekResult::unreadable()},
        Case{"name length past the block", clientHello(withExtensions({sniWithNameLength("example.com", 200)})),
             PeekResult::unreadable()},
        Case{"name ends exactly at the block end", clientHello(withExtensions({extension(23, {}), serverNameExtension("z")})),
             PeekResult::found("z")},
        // The hello goes on in the bytes after the record, which are no
        // record: a server refuses it.
        Case{"declared record shorter than the hello",
             clientHello([] {
                 auto s = withExtensions({serverNameExtension("d.example")});
                 s.declaredRecordLength = 40;
                 return s;
             }()),
             PeekResult::unreadable()},
        Case{"record claims 40 bytes, hello cut inside the session id", [] {
                 auto s = withExtensions({serverNameExtension("example.com")});
                 s.declaredRecordLength = 40;
                 // After the header and the 40 bytes claimed, 15 more are left. The handshake
                 // header, version, random and session id length take 39 bytes, so the claimed
                 // record ends one byte into the session id. The next five bytes are then taken
                 // for a record header, which they are not, and the result is unreadable rather
                 // than a request for more.
                 return prefix(clientHello(s), 60);
             }(),
             PeekResult::unreadable()},
        Case{"bytes after the record", [] {
                 auto b = clientHello(withExtensions({serverNameExtension("e.example")}));
                 // The hello is shorter than 2048 bytes, so this appends and cuts nothing. What
                 // follows a finished hello does not change the name read from it.
                 b.resize(2048, 0x17);
                 return b;
             }(),
             PeekResult::found("e.example")}));

TEST(TlsServerName, HelloAcrossTheFirstPeekAsksForTheWholeRecord) {
    auto hello = realisticClientHello("video.example", 2100);
    ASSERT_EQ(hello.size(), 2100u);
    // The record's length field already tells the full size, so the second peek can be sized
    // exactly: 2100 bytes in all, not 52.
    EXPECT_EQ(tlsServerName(prefix(hello, 2048)), PeekResult::needMore(2100));
    EXPECT_EQ(tlsServerName(hello), PeekResult::found("video.example"));
}

TEST(TlsServerName, EveryPrefixOfAHelloAsksForMoreUntilItIsWhole) {
    for (std::size_t size : {512u, 2000u}) {
        auto hello = realisticClientHello("news.example", size);
        ASSERT_EQ(hello.size(), size);
        for (std::size_t n = 1; n < hello.size(); ++n) {
            // Up to four bytes do not show the record's length, so the header is asked for first;
            // from the fifth byte on the request is the whole record and stays the same however
            // many bytes have come.
            auto expected = PeekResult::needMore(n < 5 ? 5 : hello.size());
            ASSERT_EQ(tlsServerName(prefix(hello, n)), expected) << "prefix of " << n << " bytes";
        }
        EXPECT_EQ(tlsServerName(hello), PeekResult::found("news.example"));
    }
}

TEST(TlsServerName, NeverAsksForMoreThanTheLargestRecord) {
    // Any length in the header: either too large (unreadable) or a request
    // within the largest record; an empty record is passed over.
    for (std::size_t length = 0; length <= 0xFFFF; length += 97) {
        // Steps of 97 go from 16296 to 16393 and so miss 16384 itself, which the table above
        // covers. A length of 16296 must ask for 16301.
        auto result = tlsServerName(recordHeader(22, length));
        if (length > 16384) {
            EXPECT_EQ(result, PeekResult::unreadable()) << length;
        } else {
            ASSERT_EQ(result.kind, PeekResult::Kind::needMore) << length;
            EXPECT_LE(result.byteCount, tlsLargestRecord);
            // An empty record is passed over, so its own 5 bytes and the 5 of the next header are
            // wanted.
            EXPECT_EQ(result.byteCount, length == 0 ? 10 : length + 5);
        }
    }
}

// A hello whose handshake is cut into records of the given sizes.
Bytes inRecords(const Bytes& hello, std::vector<std::size_t> sizes) {
    // Takes off the record header, so the hello must come in as a single record.
    Bytes handshake(hello.begin() + 5, hello.end());
    Bytes out;
    std::size_t at = 0;
    for (std::size_t i = 0; at < handshake.size(); ++i) {
        // Once the listed sizes are used up, the rest goes into one last record. A 600-byte hello
        // has 595 bytes of handshake; with sizes of {40} it becomes records of 40 and 555 bytes,
        // 605 in all with the new header counted. That last record is not limited to 16384 bytes,
        // so long hellos need enough sizes.
        std::size_t n = i < sizes.size() ? sizes[i] : handshake.size() - at;
        n = std::min(n, handshake.size() - at);
        auto header = recordHeader(22, n);
        out.insert(out.end(), header.begin(), header.end());
        out.insert(out.end(), handshake.begin() + static_cast<std::ptrdiff_t>(at),
                   handshake.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
    }
    return out;
}

Bytes concat(std::vector<Bytes> parts) {
    Bytes out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Handshake records with a length of 0, five bytes each. They carry nothing of a hello but count
// towards the number of records a reader skips.
Bytes emptyRecords(std::size_t count) {
    Bytes out;
    for (std::size_t i = 0; i < count; ++i) {
        auto header = recordHeader(22, 0);
        out.insert(out.end(), header.begin(), header.end());
    }
    return out;
}

// A hello of about `size` bytes whose server name comes after its padding.
Bytes nameAfterPadding(std::string_view name, std::size_t size) {
    ClientHelloShape shape;
    // The order matters: with more padding than one record holds, the name falls into a later
    // record, and a reader that stopped after the first would miss it.
    shape.extensions = {extension(21, Bytes(size, 0)), serverNameExtension(name)};
    shape.declaredRecordLength = 0;  // the records are made by inRecords
    return clientHello(shape);
}

TEST(TlsServerName, AHelloCutIntoSeveralRecordsIsJoined) {
    auto hello = realisticClientHello("split.example", 2000);
    // These sizes cut inside the handshake header ({1}, and {3, 3}), inside the fields after it,
    // and far into the hello, with the remainder in one record.
    for (const auto& sizes : std::vector<std::vector<std::size_t>>{{40}, {1}, {3, 3}, {100, 100, 100}, {1500}}) {
        auto bytes = inRecords(hello, sizes);
        EXPECT_EQ(tlsServerName(bytes), PeekResult::found("split.example")) << sizes.front();
        // Every prefix asks for no more than the next record needs, until
        // the name has come.
        for (std::size_t n = 1; n < bytes.size(); n += 7) {
            auto result = tlsServerName(prefix(bytes, n));
            // The name can be complete while later records are still to come, so a prefix may
            // already succeed; it must then give the same name as the whole.
            if (result.kind == PeekResult::Kind::found) {
                EXPECT_EQ(result, PeekResult::found("split.example")) << n;
                continue;
            }
            ASSERT_EQ(result.kind, PeekResult::Kind::needMore) << n;
            // A request no larger than what is already there would leave the caller waiting for
            // bytes it has.
            EXPECT_GT(result.byteCount, n);
            EXPECT_LE(result.byteCount, bytes.size());
        }
    }
}

struct RecordsCase {
    const char* what;
    Bytes bytes;
    PeekResult expected;
};

void PrintTo(const RecordsCase& c, std::ostream* os) { *os << c.what; }

class TlsRecordsAsServersReadThem : public testing::TestWithParam<RecordsCase> {};

TEST_P(TlsRecordsAsServersReadThem, ReadsAsExpected) {
    const auto& c = GetParam();
    EXPECT_EQ(tlsServerName(c.bytes), c.expected) << c.what;
}

// Up to 32 skipped records are passed over and the 33rd makes the reading fail. A name that lies
// in the first record is found before the later ones arrive. For the case in records of two bytes,
// the 40000 sizes cover 80000 bytes, more than the hello has, so no long last record is left over.
// At 7 bytes on the wire for 2 of the hello, it takes three and a half times its length.
INSTANTIATE_TEST_SUITE_P(
    Table, TlsRecordsAsServersReadThem,
    testing::Values(
        RecordsCase{"one empty record first", concat({emptyRecords(1), realisticClientHello("blocked.example")}),
                    PeekResult::found("blocked.example")},
        RecordsCase{"32 empty records first", concat({emptyRecords(32), realisticClientHello("blocked.example")}),
                    PeekResult::found("blocked.example")},
        RecordsCase{"33 empty records first", concat({emptyRecords(33), realisticClientHello("blocked.example")}),
                    PeekResult::unreadable()},
        RecordsCase{"empty records between the hello's records",
                    [] {
                        auto bytes = inRecords(realisticClientHello("blocked.example", 600), {20});
                        // Offset 25 is the end of the first record, 5 bytes of header and 20 of
                        // handshake. Five bytes are opened up there and then overwritten with the
                        // empty record's header.
                        bytes.insert(bytes.begin() + 25, 5, 0);
                        auto empty = recordHeader(22, 0);
                        std::copy(empty.begin(), empty.end(), bytes.begin() + 25);
                        return bytes;
                    }(),
                    PeekResult::found("blocked.example")},
        // Past one record: the name in the first one counts at once.
        RecordsCase{"a hello with 17,000 bytes of padding in two records",
                    inRecords(realisticClientHello("blocked.example", 17000), {16384}),
                    PeekResult::found("blocked.example")},
        RecordsCase{"the first of those records alone",
                    prefix(inRecords(realisticClientHello("blocked.example", 17000), {16384}), 16389),
                    PeekResult::found("blocked.example")},
        RecordsCase{"a name after 17,000 bytes of padding",
                    inRecords(nameAfterPadding("blocked.example", 17000), {16384}),
                    PeekResult::found("blocked.example")},
        // More than three times the hello's length on the wire, still
        // within what a server reads.
        RecordsCase{"a name after 65 KiB in records of two bytes",
                    inRecords(nameAfterPadding("blocked.example", 65400), std::vector<std::size_t>(40000, 2)),
                    PeekResult::found("blocked.example")},
        RecordsCase{"a warning alert first", concat({Bytes{21, 3, 3, 0, 2, 1, 90}, realisticClientHello("blocked.example")}),
                    PeekResult::found("blocked.example")},
        RecordsCase{"ChangeCipherSpec and an alert between the hello's records",
                    [] {
                        auto bytes = inRecords(realisticClientHello("blocked.example", 600), {20});
                        // Two whole records: a ChangeCipherSpec with its one byte, then an alert
                        // of two bytes whose level 1 makes it a warning.
                        Bytes skipped{20, 3, 3, 0, 1, 1, 21, 3, 3, 0, 2, 1, 0};
                        bytes.insert(bytes.begin() + 25, skipped.begin(), skipped.end());
                        return bytes;
                    }(),
                    PeekResult::found("blocked.example")},
        RecordsCase{"a whole hello over several records without a name",
                    inRecords(clientHello(withExtensions({extension(21, Bytes(20000, 0))})), {16384}),
                    PeekResult::giveUp()},
        RecordsCase{"a record of another type after a short first one",
                    [] {
                        auto bytes = inRecords(realisticClientHello("mixed.example", 600), {40});
                        // The first record takes bytes 0 to 44, so 45 is the type byte of the
                        // second. Its body is still the rest of the hello, which must not be
                        // joined across another record type.
                        bytes[45] = 23;  // the second record's type: application data
                        return bytes;
                    }(),
                    PeekResult::unreadable()}),
    [](const auto& info) {
        std::string name;
        // Test names may hold letters, digits and underscores and must differ within a suite, so
        // two titles that differ in punctuation alone would clash here.
        for (char c : std::string(info.param.what)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

// Six bytes on the wire, a number that the offsets in the tables below count on.
Bytes changeCipherSpec() { return Bytes{20, 3, 3, 0, 1, 1}; }

// Takes the length from the body, so header and bytes agree. The length field has two bytes, which
// limits the body to 65535.
Bytes record(std::uint8_t type, Bytes body) {
    auto out = recordHeader(type, body.size());
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// Application data (early data, or noise) of `length` bytes.
Bytes applicationData(std::size_t length) { return record(23, Bytes(length, 0xa5)); }

Bytes repeated(const Bytes& part, std::size_t count) {
    Bytes out;
    for (std::size_t i = 0; i < count; ++i) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// The longest first reading: the longest hello in records of one byte,
// every record that may be skipped, the most early data in records of one
// byte, and the first record of the next hello, whole. It fits the read
// limit exactly and is read to the end; one more byte of early data is
// past the bound.
TEST(TlsServerName, TheLongestFirstReadingFitsTheReadLimit) {
    // This helper returns the handshake message without a record header, unlike clientHello, so it
    // goes to handshakeRecords as it is and nothing is cut off its front.
    auto hello = test::longestClientHello("first.example");
    ASSERT_EQ(hello.size(), tlsHandshakeHeaderLength + tlsLongestHello);
    auto second = inRecords(realisticClientHello("second.example", 20000), {16384});
    // Keeps the first 16384-byte record with its header and drops the second one: enough to show
    // that another hello starts here, though not to finish it.
    auto secondFirstRecord = prefix(second, tlsLargestRecord);
    // Alerts take 7 bytes, against 6 for a ChangeCipherSpec and 5 for an empty record, so they
    // make the skipped part longest.
    auto skipped = repeated(record(21, {1, 90}), tlsSkippedRecords);
    // One byte of data costs six on the wire, so the smallest records make the largest reading for
    // the same amount of early data.
    auto earlyData = repeated(applicationData(1), tlsEarlyDataBound);
    auto reading = concat({test::handshakeRecords(hello, 1), skipped, earlyData});
    const auto nextHelloAt = reading.size();
    reading = concat({reading, secondFirstRecord});
    EXPECT_EQ(reading.size(), tlsReadLimit);
    // Reading on starts at the second hello's record header, not after the bytes already seen of
    // it, so the next reading gets that hello from its first byte.
    EXPECT_EQ(tlsFirstHello(reading), PeekResult::readOn(nextHelloAt, {"first.example"}));
    // Every prefix asks for more, never past the limit.
    for (std::size_t n = 1; n < reading.size(); n += 49999) {
        // The stride keeps the number of prefixes small, as each one is copied and read again from
        // its start.
        auto result = tlsFirstHello(prefix(reading, n));
        ASSERT_EQ(result.kind, PeekResult::Kind::needMore) << n;
        EXPECT_GT(result.byteCount, n);
        EXPECT_LE(result.byteCount, tlsReadLimit);
    }
    // The extra record goes in before the second hello, where it still counts as early data. The
    // bound is then passed by one byte, and the result keeps the first hello's name.
    auto past = concat({prefix(reading, nextHelloAt), applicationData(1), secondFirstRecord});
    EXPECT_EQ(tlsFirstHello(past), PeekResult::unreadable({"first.example"}));
}

// The client's records after its first hello, as the filter sees them:
// only what the client sends.
struct StreamCase {
    const char* what;
    Bytes bytes;
    PeekResult expected;
};

void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.what; }

class TlsClientRecords : public testing::TestWithParam<StreamCase> {};

TEST_P(TlsClientRecords, ReadAsExpected) {
    const auto& c = GetParam();
    EXPECT_EQ(tlsServerNames(c.bytes), c.expected) << c.what;
}

// Exactly 600 bytes each, and the table's numbers rest on it: waiting after one hello means 605,
// its size and one more record header.
const Bytes allowedHello = realisticClientHello("allowed.example", 600);
const Bytes blockedHello = realisticClientHello("blocked.example", 600);

// A hello longer than one record can carry, in records of 16 KiB: its
// cipher suite list and padding make it about `size` bytes.
Bytes longHello(std::string_view name, std::size_t size) {
    ClientHelloShape shape;
    // Each suite takes two bytes, so the suites fill half the size and the padding the other half.
    // Both have two-byte length fields, and neither could carry 129000 bytes alone. As the suites
    // come before the extensions, the name lies deep in the hello: with 68000, 34000 bytes of
    // suites put it in the third record.
    shape.cipherSuiteCount = size / 4;
    shape.extensions = {serverNameExtension(name), extension(43, {2, 3, 4}), extension(21, Bytes(size / 2, 0))};
    // Sixteen records of 16384 bytes hold 262144, more than the longest hello built here, so the
    // last record is no longer than the others.
    return inRecords(clientHello(shape), std::vector<std::size_t>(16, 16384));
}

// The blocked hello with its record's and its own legacy version set.
Bytes blockedHelloOfVersion(std::uint8_t major, std::uint8_t minor) {
    auto hello = blockedHello;
    // Bytes 1 and 2 are the record's version. The hello's own version is at 9 and 10, after 5
    // bytes of record header and 4 of handshake header.
    hello[1] = major;
    hello[2] = minor;
    hello[9] = major;
    hello[10] = minor;
    return hello;
}

const std::vector<std::string> bothNames{"allowed.example", "blocked.example"};

// The kind tells whether the reading has ended: found means that no further hello is looked for,
// needMore that one may still come, and the names read so far are given in both. Counts add up
// from the start: 600 for the hello, 6 for a ChangeCipherSpec and 5 for the next header make 611,
// and a second ChangeCipherSpec makes 617. Half of a second hello asks for that record's end, 606
// + 600. Unlike the single-name reader above, this one goes on past a name found in the first of
// two records.
INSTANTIATE_TEST_SUITE_P(
    Table, TlsClientRecords,
    testing::Values(
        // A second hello may still come: the first name is judged while
        // the reader waits for the client's next record.
        StreamCase{"a hello alone", allowedHello, PeekResult::needMore(605, {"allowed.example"})},
        StreamCase{"then ChangeCipherSpec", concat({allowedHello, changeCipherSpec()}),
                   PeekResult::needMore(611, {"allowed.example"})},
        StreamCase{"then a second hello after a HelloRetryRequest",
                   concat({allowedHello, changeCipherSpec(), blockedHello}),
                   PeekResult::found(std::vector<std::string>{"allowed.example", "blocked.example"})},
        StreamCase{"a second hello without ChangeCipherSpec", concat({allowedHello, blockedHello}),
                   PeekResult::found(std::vector<std::string>{"allowed.example", "blocked.example"})},
        StreamCase{"a second hello in records of one byte",
                   concat({allowedHello, changeCipherSpec(), inRecords(blockedHello, std::vector<std::size_t>(600, 1))}),
                   PeekResult::found(std::vector<std::string>{"allowed.example", "blocked.example"})},
        StreamCase{"a second hello after empty records",
                   concat({allowedHello, emptyRecords(2), changeCipherSpec(), blockedHello}),
                   PeekResult::found(std::vector<std::string>{"allowed.example", "blocked.example"})},
        StreamCase{"half a second hello",
                   prefix(concat({allowedHello, changeCipherSpec(), blockedHello}), 606 + 300),
                   PeekResult::needMore(606 + 600, {"allowed.example"})},
        StreamCase{"a first hello without a name, then one with it",
                   concat({clientHello(withExtensions({extension(23, {}), extension(43, {2, 3, 4})})), changeCipherSpec(),
                           blockedHello}),
                   PeekResult::found("blocked.example")},
        // Only TLS 1.3 has a HelloRetryRequest: a hello that does not
        // offer it is the only one, and the reading ends with it.
        StreamCase{"a hello that offers TLS 1.2 only",
                   clientHello(withExtensions({serverNameExtension("allowed.example"), extension(43, {2, 3, 3})})),
                   PeekResult::found("allowed.example")},
        StreamCase{"a hello without supported_versions",
                   clientHello(withExtensions({serverNameExtension("allowed.example"), extension(23, {})})),
                   PeekResult::found("allowed.example")},
        StreamCase{"a hello whose versions cannot be read",
                   clientHello(withExtensions({serverNameExtension("allowed.example"), extension(43, {3, 3, 3})})),
                   PeekResult::needMore(clientHello(withExtensions({serverNameExtension("allowed.example"),
                                                                    extension(43, {3, 3, 3})}))
                                                .size() +
                                            5,
                                        {"allowed.example"})},
        StreamCase{"a hello that lists TLS 1.3 after its name",
                   concat({clientHello(withExtensions({serverNameExtension("allowed.example"), extension(43, {4, 3, 3, 3, 4})})),
                           changeCipherSpec(), blockedHello}),
                   PeekResult::found(bothNames)},
        StreamCase{"then encrypted data (TLS 1.3)",
                   concat({allowedHello, changeCipherSpec(), record(23, Bytes(53, 7))}),
                   PeekResult::found("allowed.example")},
        StreamCase{"then a key exchange (TLS 1.2)",
                   concat({allowedHello, record(22, {16, 0, 0, 33, 32}), changeCipherSpec()}),
                   PeekResult::found("allowed.example")},
        // Resumed TLS 1.2: ChangeCipherSpec, then Finished, encrypted,
        // whose first byte may look like a hello's type.
        StreamCase{"then an encrypted Finished",
                   concat({allowedHello, changeCipherSpec(), record(22, [] {
                               Bytes noise(40, 0x9c);
                               // Type 1 is a ClientHello. The three length bytes after it are 0x9c
                               // each, about ten million, which no hello here comes near, so the
                               // record is taken for encrypted data and the reading ends with the
                               // first name.
                               noise[0] = 1;
                               return noise;
                           }())}),
                   PeekResult::found("allowed.example")},
        StreamCase{"a second hello of another legacy version",
                   concat({allowedHello, changeCipherSpec(), [] {
                               auto hello = blockedHello;
                               // The record header keeps its version; just the second byte of the
                               // hello's own version changes.
                               hello[10] = 0x09;  // legacy version 3.9
                               return hello;
                           }()}),
                   PeekResult::found(std::vector<std::string>{"allowed.example", "blocked.example"})},
        // Servers skip ChangeCipherSpec records (TLS 1.3) and warning
        // alerts: a hello may still come after any number of them.
        StreamCase{"a second ChangeCipherSpec", concat({allowedHello, changeCipherSpec(), changeCipherSpec()}),
                   PeekResult::needMore(617, {"allowed.example"})},
        StreamCase{"a second hello after two ChangeCipherSpec records",
                   concat({allowedHello, changeCipherSpec(), changeCipherSpec(), blockedHello}),
                   PeekResult::found(bothNames)},
        StreamCase{"a second hello after a user_canceled warning",
                   concat({allowedHello, changeCipherSpec(), record(21, {1, 90}), blockedHello}),
                   PeekResult::found(bothNames)},
        StreamCase{"a second hello after 32 skipped records",
                   concat({allowedHello, emptyRecords(10), [] {
                               Bytes out;
                               // Eleven rounds of two records and the 10 empty ones before them
                               // make 32, the most that may be skipped. The three kinds share one
                               // count.
                               for (int i = 0; i < 11; ++i) out = concat({out, changeCipherSpec(), record(21, {1, 0})});
                               return out;
                           }(), blockedHello}),
                   PeekResult::found(bothNames)},
        StreamCase{"33 skipped records after a hello",
                   concat({allowedHello, [] {
                               Bytes out;
                               // One more than may be skipped, so the reading fails before it gets
                               // to the second hello and has the first name alone.
                               for (int i = 0; i < 33; ++i) out = concat({out, changeCipherSpec()});
                               return out;
                           }(), blockedHello}),
                   PeekResult::unreadable({"allowed.example"})},
        StreamCase{"a second hello of legacy version 4.1", concat({allowedHello, blockedHelloOfVersion(4, 1)}),
                   PeekResult::found(bothNames)},
        StreamCase{"a second hello of legacy version 0xfefd",
                   concat({allowedHello, changeCipherSpec(), blockedHelloOfVersion(0xfe, 0xfd)}),
                   PeekResult::found(bothNames)},
        StreamCase{"a second hello of 68 KiB", concat({allowedHello, changeCipherSpec(), longHello("blocked.example", 68000)}),
                   PeekResult::found(bothNames)},
        StreamCase{"a second hello of 126 KiB",
                   concat({allowedHello, changeCipherSpec(), longHello("blocked.example", 129000)}),
                   PeekResult::found(bothNames)},
        StreamCase{"a second hello in the first one's record",
                   [] {
                       auto second = blockedHello;
                       // Leaves out the second hello's record header, so that its handshake
                       // follows the first one's directly.
                       auto both = concat({allowedHello, Bytes(second.begin() + 5, second.end())});
                       // The joined record must declare both messages: 600 + 595 - 5 is 1190,
                       // written as 4 and 166. With the old length the second message would look
                       // like a broken record instead.
                       both[3] = static_cast<std::uint8_t>((both.size() - 5) >> 8);
                       both[4] = static_cast<std::uint8_t>(both.size() - 5);
                       return both;
                   }(),
                   PeekResult::unreadable({"allowed.example"})},
        StreamCase{"a malformed second hello",
                   concat({allowedHello, changeCipherSpec(), [] {
                               // The record is whole, but the name inside claims 200 bytes, so the
                               // second hello fails while the first name is kept.
                               auto hello = clientHello(withExtensions({sniWithNameLength("blocked.example", 200)}));
                               return hello;
                           }()}),
                   PeekResult::unreadable({"allowed.example"})},
        StreamCase{"a blocked first hello still to be completed",
                   prefix(inRecords(realisticClientHello("blocked.example", 17000), {16384}), 16389),
                   PeekResult::needMore(16389 + 5, {"blocked.example"})},
        StreamCase{"not TLS", test::bytesOf("SSH-2.0-OpenSSH_9.2\r\n"), PeekResult::giveUp()}),
    [](const auto& info) {
        std::string name;
        for (char c : std::string(info.param.what)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });


// A first hello that offers TLS 1.3 and early_data, to a server that asks
// for a retry: the records it passes over before the second hello, as
// OpenSSL 3.0 passes them over (a record of a TLS major version, at most
// 16,384 bytes each and 16,488 in all, empty ones counted as skipped).
Bytes earlyDataHello(std::string_view name) {
    // Offering both TLS 1.3 (43) and early_data (42) is what lets application data be passed over.
    // The last case of the table below lacks the second and ends at the first such record.
    return clientHello(withExtensions({serverNameExtension(name), extension(43, {2, 3, 4}), extension(42, {})}));
}

// Its size is not fixed like that of the hellos above, so expected offsets are worked out from
// size().
const Bytes allowedEarlyHello = earlyDataHello("allowed.example");

class TlsEarlyDataBeforeASecondHello : public testing::TestWithParam<StreamCase> {};

TEST_P(TlsEarlyDataBeforeASecondHello, ReadAsExpected) {
    const auto& c = GetParam();
    EXPECT_EQ(tlsServerNames(c.bytes), c.expected) << c.what;
}

// Data is counted by its bytes, without headers. With the bound of 16,488 named above, records of
// 16384 and 104 bytes just fit, and 16384 and 105 are one too many. Empty records add no data but
// use up the count of skipped records, so 32 pass and 33 fail. A record of 100 bytes takes 105, so
// a wait after it asks for 5 more, and one cut at 40 bytes asks for its own end. Once early data
// has come, an empty handshake record or one that starts no hello makes the reading fail.
INSTANTIATE_TEST_SUITE_P(
    Table, TlsEarlyDataBeforeASecondHello,
    testing::Values(
        StreamCase{"one record of early data", concat({allowedEarlyHello, applicationData(100), blockedHello}),
                   PeekResult::found(bothNames)},
        StreamCase{"early data among ChangeCipherSpec and a warning",
                   concat({allowedEarlyHello, changeCipherSpec(), applicationData(50), record(21, {1, 90}),
                           applicationData(50), blockedHello}),
                   PeekResult::found(bothNames)},
        StreamCase{"early data up to the bound",
                   concat({allowedEarlyHello, applicationData(16384), applicationData(tlsEarlyDataBound - 16384),
                           blockedHello}),
                   PeekResult::found(bothNames)},
        StreamCase{"early data in records of one byte up to the bound",
                   concat({allowedEarlyHello, repeated(applicationData(1), tlsEarlyDataBound), blockedHello}),
                   PeekResult::found(bothNames)},
        StreamCase{"a second hello in records of one byte after early data",
                   concat({allowedEarlyHello, applicationData(100),
                           inRecords(blockedHello, std::vector<std::size_t>(600, 1))}),
                   PeekResult::found(bothNames)},
        StreamCase{"32 empty records of early data",
                   concat({allowedEarlyHello, repeated(applicationData(0), 32), blockedHello}),
                   PeekResult::found(bothNames)},
        // Still waiting for what follows: the first name is judged.
        StreamCase{"early data with nothing after it yet", concat({allowedEarlyHello, applicationData(100)}),
                   PeekResult::needMore(allowedEarlyHello.size() + 105 + 5, {"allowed.example"})},
        StreamCase{"early data cut short", prefix(concat({allowedEarlyHello, applicationData(100)}),
                                                  allowedEarlyHello.size() + 40),
                   PeekResult::needMore(allowedEarlyHello.size() + 105, {"allowed.example"})},
        // Anything OpenSSL does not pass over there, or more than its bound.
        StreamCase{"one byte of early data past the bound",
                   concat({allowedEarlyHello, applicationData(16384), applicationData(tlsEarlyDataBound - 16383),
                           blockedHello}),
                   PeekResult::unreadable({"allowed.example"})},
        StreamCase{"a record of early data longer than a record's largest fragment",
                   concat({allowedEarlyHello, applicationData(16385), blockedHello}),
                   PeekResult::unreadable({"allowed.example"})},
        StreamCase{"33 empty records of early data",
                   concat({allowedEarlyHello, repeated(applicationData(0), 33), blockedHello}),
                   PeekResult::unreadable({"allowed.example"})},
        StreamCase{"early data of major version 2",
                   concat({allowedEarlyHello, [] {
                               auto data = applicationData(10);
                               // Byte 1 is the major version in the record header; type, length
                               // and data stay as they were.
                               data[1] = 2;
                               return data;
                           }(),
                           blockedHello}),
                   PeekResult::unreadable({"allowed.example"})},
        StreamCase{"a handshake record that starts no hello after early data",
                   concat({allowedEarlyHello, applicationData(10), record(22, {20, 0, 0, 1, 0}), blockedHello}),
                   PeekResult::unreadable({"allowed.example"})},
        StreamCase{"an empty handshake record after early data",
                   concat({allowedEarlyHello, applicationData(10), emptyRecords(1), blockedHello}),
                   PeekResult::unreadable({"allowed.example"})},
        StreamCase{"a record of another type after early data",
                   concat({allowedEarlyHello, applicationData(10), record(24, {0}), blockedHello}),
                   PeekResult::unreadable({"allowed.example"})},
        // Without early_data offered a server fails on application data
        // where it waits for a hello: the reading ends there, as before.
        StreamCase{"application data after a hello without early_data",
                   concat({allowedHello, applicationData(100), blockedHello}), PeekResult::found("allowed.example")}),
    [](const auto& info) {
        std::string name;
        for (char c : std::string(info.param.what)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

// The first reading goes on through the early data and reads on from the
// record that starts the second hello, which the next reading judges.
TEST(TlsServerName, AfterEarlyDataTheFirstReadingReadsOnFromTheSecondHello) {
    auto bytes = concat({allowedEarlyHello, changeCipherSpec(), applicationData(100), blockedHello});
    // After the first hello come 6 bytes of ChangeCipherSpec and 105 of early data, a header and
    // 100 bytes.
    const auto secondAt = allowedEarlyHello.size() + 6 + 105;
    EXPECT_EQ(tlsFirstHello(bytes), PeekResult::readOn(secondAt, {"allowed.example"}));
    // The span must start at a record header. The second reading returns just its own name, so the
    // caller has to keep the names from the first.
    EXPECT_EQ(tlsAfterHello(std::span(bytes).subspan(secondAt)), PeekResult::found("blocked.example"));
}
}  // namespace
}  // namespace kestrand
