/*
 * Checks how ServerHelloRead::read sorts the first bytes of an answer: a ServerHello, something
 * else, or too little to tell. Most cases start from one well-formed 55-byte record and change a
 * single property, such as its random, a type, a version byte, its length or the place where it is
 * cut. One parameterized test then compares the reading with the kind named in the table row.
 */
#include "filter/ServerHelloRead.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace kestrand {
namespace {

using Bytes = std::vector<std::uint8_t>;

// In TLS 1.3 a HelloRetryRequest has the layout of a ServerHello and is told apart by this fixed
// random, so the retry cases depend on all 32 bytes being exact.
const Bytes retryRandom = {0xCF, 0x21, 0xAD, 0x74, 0xE5, 0x9A, 0x61, 0x11, 0xBE, 0x1D, 0x8C,
                           0x02, 0x1E, 0x65, 0xB8, 0x91, 0xC2, 0xA2, 0x11, 0x16, 0x7A, 0xBB,
                           0x8C, 0x5E, 0x07, 0x9E, 0x09, 0xE2, 0xC8, 0xA8, 0x33, 0x9C};

// A ServerHello record as servers send it: the random, an empty session
// id, a cipher suite, no compression and the extensions' bytes.
Bytes serverHello(const Bytes& random, std::uint8_t messageType = 2, std::uint8_t recordType = 22) {
    Bytes body = {3, 3};
    body.insert(body.end(), random.begin(), random.end());
    Bytes rest = {0, 0x13, 0x01, 0, 0, 6, 0, 0x2b, 0, 2, 3, 4};
    body.insert(body.end(), rest.begin(), rest.end());
    // With a 32-byte random the body is 2 + 32 + 12 = 46 bytes, so the top byte of the three-byte
    // length can stay 0.
    Bytes message = {messageType, 0, static_cast<std::uint8_t>(body.size() >> 8), static_cast<std::uint8_t>(body.size())};
    message.insert(message.end(), body.begin(), body.end());
    Bytes record = {recordType, 3, 3, static_cast<std::uint8_t>(message.size() >> 8),
                    static_cast<std::uint8_t>(message.size())};
    record.insert(record.end(), message.begin(), message.end());
    return record;
}

// The bytes run from 0x40 to 0x5F and so differ from retryRandom at the very first one.
Bytes ordinaryRandom() {
    Bytes random(32);
    for (std::size_t i = 0; i < random.size(); ++i) random[i] = static_cast<std::uint8_t>(0x40 + i);
    return random;
}

// Changes only the length the header claims, not the data. A claim of 37 is one less than the 4 +
// 2 + 32 bytes that reach the end of the random.
Bytes withRecordLength(Bytes bytes, std::size_t length) {
    bytes[3] = static_cast<std::uint8_t>(length >> 8);
    bytes[4] = static_cast<std::uint8_t>(length);
    return bytes;
}

// The random ends at 5 + 4 + 2 + 32 = 43, so a cut at 42 lacks just its last byte. A larger n than
// the size would append zeros instead.
Bytes cut(Bytes bytes, std::size_t n) {
    bytes.resize(n);
    return bytes;
}

struct Case {
    const char* name;
    Bytes bytes;
    ServerHelloRead::Kind expected;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ServerHelloReadCases : public testing::TestWithParam<Case> {};

TEST_P(ServerHelloReadCases, ReadsAsExpected) {
    EXPECT_EQ(ServerHelloRead::read(GetParam().bytes), GetParam().expected);
}

// The case names become test names unchanged, so they must be unique and free of blanks and
// punctuation.
INSTANTIATE_TEST_SUITE_P(
    Table, ServerHelloReadCases,
    testing::Values(
        Case{"ServerHello", serverHello(ordinaryRandom()), ServerHelloRead::Kind::chosen},
        // Only the record and handshake headers, the version and the random count.
        Case{"ServerHelloCutAfterItsRandom", cut(serverHello(ordinaryRandom()), 43), ServerHelloRead::Kind::chosen},
        Case{"HelloRetryRequest", serverHello(retryRandom), ServerHelloRead::Kind::other},
        Case{"HelloRetryRequestCutAfterItsRandom", cut(serverHello(retryRandom), 43), ServerHelloRead::Kind::other},
        Case{"Tls12ServerHello",
             [] {
                 auto hello = serverHello(ordinaryRandom());
                 hello[2] = 1;  // record version 3.1, as some servers send
                 return hello;
             }(),
             ServerHelloRead::Kind::chosen},
        Case{"TooShort", cut(serverHello(ordinaryRandom()), 42), ServerHelloRead::Kind::needMore},
        Case{"Nothing", Bytes{}, ServerHelloRead::Kind::needMore},
        Case{"Alert", Bytes{21, 3, 3, 0, 2, 2, 40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                            0,  0, 0, 0, 0, 0, 0,  0, 0, 0, 0, 0, 0, 0, 0, 0},
             ServerHelloRead::Kind::other},
        // An echo of the client's own hello is no answer of a server.
        Case{"ClientHelloMessage", serverHello(ordinaryRandom(), 1), ServerHelloRead::Kind::other},
        Case{"ApplicationData", serverHello(ordinaryRandom(), 2, 23), ServerHelloRead::Kind::other},
        Case{"NoTlsVersion",
             [] {
                 auto hello = serverHello(ordinaryRandom());
                 hello[1] = 0x7f;
                 return hello;
             }(),
             ServerHelloRead::Kind::other},
        // A record too short to hold the random: the rest would come from
        // the next record, which is no ServerHello of one piece.
        Case{"RecordShorterThanTheRandom", withRecordLength(serverHello(ordinaryRandom()), 37),
             ServerHelloRead::Kind::other},
        Case{"HttpAnswer",
             [] {
                 // These 49 bytes exceed the 43 that settle a ServerHello, so the expected answer
                 // does not hinge on shortness.
                 std::string text = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nServer: x\r\n\r\n";
                 return Bytes(text.begin(), text.end());
             }(),
             ServerHelloRead::Kind::other}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestrand
