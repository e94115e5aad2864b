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

Bytes recordHeader(std::uint8_t type, std::size_t length) {
    Bytes out{type, 3, 1};
    test::appendNumber(out, length, 2);
    return out;
}

Bytes prefix(const Bytes& bytes, std::size_t n) { return Bytes(bytes.begin(), bytes.begin() + n); }

ClientHelloShape withExtensions(std::vector<Bytes> extensions) {
    ClientHelloShape shape;
    shape.extensions = std::move(extensions);
    return shape;
}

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

Bytes sniWithDeclaredLength(std::string_view name, std::size_t declared) {
    auto ext = serverNameExtension(name);
    ext[2] = static_cast<std::uint8_t>(declared >> 8);
    ext[3] = static_cast<std::uint8_t>(declared);
    return ext;
}

Bytes sniWithNameLength(std::string_view name, std::size_t declared) {
    auto ext = serverNameExtension(name);
    ext[7] = static_cast<std::uint8_t>(declared >> 8);
    ext[8] = static_cast<std::uint8_t>(declared);
    return ext;
}

INSTANTIATE_TEST_SUITE_P(
    Table, TlsServerNameCases,
    testing::Values(
        Case{"empty peek", {}, PeekResult::needMore(5)},
        Case{"a lone handshake byte", {22}, PeekResult::needMore(5)},
        Case{"a lone application-data byte", {23}, PeekResult::giveUp()},
        Case{"plain text", test::bytesOf("GET / HTTP/1.1\r\n"), PeekResult::giveUp()},
        Case{"record header cut short", {22, 3, 1, 0}, PeekResult::needMore(5)},
        Case{"record over 16384 bytes", recordHeader(22, 16385), PeekResult::giveUp()},
        Case{"record of exactly 16384 bytes, header only", recordHeader(22, 16384), PeekResult::needMore(16389)},
        Case{"record of 512 with 300 bytes peeked", padded(recordHeader(22, 512), 300), PeekResult::needMore(517)},
        Case{"empty record", recordHeader(22, 0), PeekResult::giveUp()},
        Case{"server hello", clientHello([] {
                 auto s = withExtensions({serverNameExtension("example.com")});
                 s.handshakeType = 2;
                 return s;
             }()),
             PeekResult::giveUp()},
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
             PeekResult::giveUp()},
        Case{"name with a byte above 127", clientHello(withExtensions({serverNameExtension("caf\xC3\xA9.example")})),
             PeekResult::giveUp()},
        Case{"extension before the name runs past the block",
             clientHello(withExtensions({extension(0x0a0a, {1, 2}, 4000), serverNameExtension("example.com")})),
             PeekResult::giveUp()},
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
             PeekResult::giveUp()},
        Case{"server_name length not a bound for its entry",
             clientHello(withExtensions({sniWithDeclaredLength("c.example", 0)})), PeekResult::found("c.example")},
        Case{"name length past the block", clientHello(withExtensions({sniWithNameLength("example.com", 200)})),
             PeekResult::giveUp()},
        Case{"name ends exactly at the block end", clientHello(withExtensions({extension(23, {}), serverNameExtension("z")})),
             PeekResult::found("z")},
        Case{"declared record shorter than the hello",
             clientHello([] {
                 auto s = withExtensions({serverNameExtension("d.example")});
                 s.declaredRecordLength = 40;
                 return s;
             }()),
             PeekResult::found("d.example")},
        Case{"record claims 40 bytes, hello cut inside the session id", [] {
                 auto s = withExtensions({serverNameExtension("example.com")});
                 s.declaredRecordLength = 40;
                 return prefix(clientHello(s), 60);
             }(),
             PeekResult::giveUp()},
        Case{"bytes after the record", [] {
                 auto b = clientHello(withExtensions({serverNameExtension("e.example")}));
                 b.resize(2048, 0x17);
                 return b;
             }(),
             PeekResult::found("e.example")}));

TEST(TlsServerName, HelloAcrossTheFirstPeekAsksForTheWholeRecord) {
    auto hello = realisticClientHello("video.example", 2100);
    ASSERT_EQ(hello.size(), 2100u);
    EXPECT_EQ(tlsServerName(prefix(hello, 2048)), PeekResult::needMore(2100));
    EXPECT_EQ(tlsServerName(hello), PeekResult::found("video.example"));
}

TEST(TlsServerName, EveryPrefixOfAHelloAsksForMoreUntilItIsWhole) {
    for (std::size_t size : {512u, 2000u}) {
        auto hello = realisticClientHello("news.example", size);
        ASSERT_EQ(hello.size(), size);
        for (std::size_t n = 1; n < hello.size(); ++n) {
            auto expected = PeekResult::needMore(n < 5 ? 5 : hello.size());
            ASSERT_EQ(tlsServerName(prefix(hello, n)), expected) << "prefix of " << n << " bytes";
        }
        EXPECT_EQ(tlsServerName(hello), PeekResult::found("news.example"));
    }
}

TEST(TlsServerName, NeverAsksForMoreThanTheLargestRecord) {
    // Any length in the header: either too large (give up) or a request
    // within the largest record.
    for (std::size_t length = 0; length <= 0xFFFF; length += 97) {
        auto result = tlsServerName(recordHeader(22, length));
        if (result.kind == PeekResult::Kind::needMore) {
            EXPECT_LE(result.byteCount, tlsLargestRecord);
            EXPECT_EQ(result.byteCount, length + 5);
        } else {
            EXPECT_TRUE(length == 0 || length > 16384) << length;
        }
    }
}

// A hello whose handshake is cut into records of the given sizes.
Bytes inRecords(const Bytes& hello, std::vector<std::size_t> sizes) {
    Bytes handshake(hello.begin() + 5, hello.end());
    Bytes out;
    std::size_t at = 0;
    for (std::size_t i = 0; at < handshake.size(); ++i) {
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

TEST(TlsServerName, AHelloCutIntoSeveralRecordsIsJoined) {
    auto hello = realisticClientHello("split.example", 2000);
    for (const auto& sizes : std::vector<std::vector<std::size_t>>{{40}, {1}, {3, 3}, {100, 100, 100}, {1500}}) {
        auto bytes = inRecords(hello, sizes);
        EXPECT_EQ(tlsServerName(bytes), PeekResult::found("split.example")) << sizes.front();
        // Every prefix asks for no more than the next record needs.
        for (std::size_t n = 1; n < bytes.size(); n += 7) {
            auto result = tlsServerName(prefix(bytes, n));
            ASSERT_EQ(result.kind, PeekResult::Kind::needMore) << n;
            EXPECT_GT(result.byteCount, n);
            EXPECT_LE(result.byteCount, bytes.size());
        }
    }
}

TEST(TlsServerName, JoiningStopsAtTheLargestRecordsByteCount) {
    // 16,000 bytes of handshake in records of 100: the headers push the
    // whole past 16,389 bytes before the hello is complete.
    auto hello = realisticClientHello("huge.example", 16000);
    auto bytes = inRecords(hello, std::vector<std::size_t>(200, 100));
    EXPECT_EQ(tlsServerName(bytes), PeekResult::giveUp());
    for (std::size_t n = 1; n < bytes.size(); n += 997) {
        auto result = tlsServerName(prefix(bytes, n));
        if (result.kind == PeekResult::Kind::needMore) {
            EXPECT_LE(result.byteCount, tlsLargestRecord);
        }
    }
}

TEST(TlsServerName, ARecordOfAnotherTypeAfterAShortFirstOneGivesUp) {
    auto bytes = inRecords(realisticClientHello("mixed.example", 600), {40});
    bytes[45] = 23;  // the second record's type: application data
    EXPECT_EQ(tlsServerName(bytes), PeekResult::giveUp());
}

}  // namespace
}  // namespace kestrand
