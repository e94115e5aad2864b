/*
 * Checks serverNamePeek on the opening bytes of a connection and serverNamePeekAfter on bytes that
 * come after a first reading. Both tables pair raw TLS records or text with the PeekResult they
 * should give: wait for more, report names or stop. The first test also asks peekReaderFor about
 * the same bytes, so the chosen reader and the result are checked together. Position matters: a
 * complete hello is read on from at the start, but is a final find afterwards.
 */
#include "filter/ServerNamePeek.h"

#include <gtest/gtest.h>

#include <ostream>

#include "tests/filter/ClientHelloSupport.h"
#include "tests/filter/PrintSupport.h"

namespace kestrand {
namespace {

using test::Bytes;
using test::bytesOf;

// The number in needMore is the total wanted from the start of the bytes, not the shortfall: a
// header that announces 0x0200 = 512 bytes gives 5 + 512 = 517. The number in readOn is the offset
// where the reading ended, including whatever was passed over in front.
struct ReaderCase {
    const char* what;
    Bytes bytes;
    PeekReader reader;
    PeekResult result;
};

// GoogleTest finds this overload through the argument's namespace and shows the description in
// failures instead of a dump of the object's bytes.
void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.what; }

// One byte does not always settle the reader. "PO" stays undecided because the method may go on,
// blanks and empty lines in front are passed over, and the SSH greeting starts with a capital like
// a method but must end as none.
class FirstByteChoosesTheReader : public testing::TestWithParam<ReaderCase> {};

TEST_P(FirstByteChoosesTheReader, AsExpected) {
    const auto& c = GetParam();
    // EXPECT rather than ASSERT lets the second check run after a wrong reader, so a failure shows
    // whether the result is wrong too.
    EXPECT_EQ(peekReaderFor(c.bytes), c.reader) << c.what;
    EXPECT_EQ(serverNamePeek(c.bytes), c.result) << c.what;
}

// Takes the first part by value and extends that copy. Offsets in the result count both parts: a
// 7-byte alert before a hello of 600 bytes makes the reading end at 607.
Bytes joined(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

INSTANTIATE_TEST_SUITE_P(
    Table, FirstByteChoosesTheReader,
    testing::Values(
        ReaderCase{"nothing yet", {}, PeekReader::undecided, PeekResult::needMore(5)},
        // A second hello may follow the first: what follows it is read on.
        ReaderCase{"a TLS hello", test::realisticClientHello("a.example", 600), PeekReader::tls,
                   PeekResult::readOn(600, {"a.example"})},
        ReaderCase{"a TLS hello and encrypted data", [] {
                       auto b = test::realisticClientHello("a.example", 600);
                       // A whole record of six bytes, yet the expected offset stays 600: the
                       // reading ends with the hello, and what comes behind it is left for the
                       // next one.
                       b.insert(b.end(), {23, 3, 3, 0, 1, 0});
                       return b;
                   }(),
                   PeekReader::tls, PeekResult::readOn(600, {"a.example"})},
        ReaderCase{"a TLS record header only", {22, 3, 1, 2, 0}, PeekReader::tls, PeekResult::needMore(517)},
        // The next request on the connection is read after this one.
        ReaderCase{"a GET request", bytesOf("GET / HTTP/1.1\r\nHost: b.example\r\n\r\n"), PeekReader::http,
                   PeekResult::readOn(35, {"b.example"})},
        ReaderCase{"a method with a hyphen", bytesOf("VERSION-CONTROL / HTTP/1.1\r\nHost: c.example\r\n\r\n"),
                   PeekReader::http, PeekResult::readOn(47, {"c.example"})},
        ReaderCase{"empty lines before a request", bytesOf("\r\n\nGET / HTTP/1.1\nHost: d.example\n\n"),
                   PeekReader::http, PeekResult::readOn(35, {"d.example"})},
        ReaderCase{"only empty lines so far", bytesOf("\r\n\r\n"), PeekReader::undecided,
                   PeekResult::needMore(4 + 1)},
        ReaderCase{"an empty line before something else", bytesOf("\r\nSSH-2.0-OpenSSH_9.2\r\n"), PeekReader::none,
                   PeekResult::giveUp()},
        ReaderCase{"a method cut short", bytesOf("PO"), PeekReader::undecided, PeekResult::needMore(2 + 1)},
        ReaderCase{"an SSH greeting", bytesOf("SSH-2.0-OpenSSH_9.2\r\n"), PeekReader::none, PeekResult::giveUp()},
        ReaderCase{"lower-case text", bytesOf("get / HTTP/1.1\r\n\r\n"), PeekReader::none, PeekResult::giveUp()},
        ReaderCase{"TLS application data", {23, 3, 3, 0, 10}, PeekReader::none, PeekResult::giveUp()},
        ReaderCase{"blanks before a request", bytesOf(" \tGET / HTTP/1.1\r\nHost: b.example\r\n\r\n"), PeekReader::http,
                   PeekResult::readOn(37, {"b.example"})},
        ReaderCase{"a TLS warning alert before a hello", joined({21, 3, 3, 0, 2, 1, 0}, test::realisticClientHello("b.example", 600)),
                   PeekReader::tls, PeekResult::readOn(607, {"b.example"})},
        // nginx takes a made-up method of any length, Python a tab or
        // another white space after one.
        ReaderCase{"capitals that have not ended yet", bytesOf("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), PeekReader::undecided,
                   PeekResult::needMore(26 + 1)},
        ReaderCase{"a long made-up method", bytesOf("ABCDEFGHIJKLMNOPQRSTUVWXYZ / HTTP/1.1\r\nHost: a.example\r\n\r\n"),
                   PeekReader::http, PeekResult::readOn(58, {"a.example"})},
        ReaderCase{"a tab after the method", bytesOf("GET\t/ HTTP/1.1\r\nHost: a.example\r\n\r\n"), PeekReader::http,
                   PeekResult::readOn(35, {"a.example"})},
        ReaderCase{"a method that starts with an underscore", bytesOf("_GET / HTTP/1.1\r\nHost: a.example\r\n\r\n"),
                   PeekReader::http, PeekResult::readOn(36, {"a.example"})},
        ReaderCase{"a method that starts with a hyphen", bytesOf("-X / HTTP/1.1\r\nHost: a.example\r\n\r\n"),
                   PeekReader::http, PeekResult::readOn(34, {"a.example"})},
        ReaderCase{"a form feed after the method", bytesOf("GET\x0c/ HTTP/1.1\r\nHost: a.example\r\n\r\n"),
                   PeekReader::http, PeekResult::readOn(35, {"a.example"})}),
    [](const auto& info) {
        std::string name;
        // Test names may hold only letters, digits and underscores, so "a TLS hello" becomes
        // a_TLS_hello. Descriptions that differ only in punctuation would collide. The cast is
        // needed because isalnum is undefined for negative char values.
        for (char c : std::string(info.param.what)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

struct AfterCase {
    const char* what;
    Bytes bytes;
    PeekResult result;
};

void PrintTo(const AfterCase& c, std::ostream* os) { *os << c.what; }

// The same text can be judged differently here than at the start: a request beginning with "get"
// is given up there but reported as unreadable here.
class WhatFollowsAReading : public testing::TestWithParam<AfterCase> {};

TEST_P(WhatFollowsAReading, IsReadAsExpected) { EXPECT_EQ(serverNamePeekAfter(GetParam().bytes), GetParam().result); }

// ChangeCipherSpec alone is passed over, so its 6 bytes plus the next 5-byte record header make
// needMore(11). The key exchange shares record type 22 with a hello, but its message type is 16
// and not 1, so the record type alone must not decide.
INSTANTIATE_TEST_SUITE_P(
    Table, WhatFollowsAReading,
    testing::Values(
        AfterCase{"nothing yet", {}, PeekResult::needMore(5)},
        AfterCase{"ChangeCipherSpec and a second hello",
                  joined({20, 3, 3, 0, 1, 1}, test::realisticClientHello("b.example", 600)),
                  PeekResult::found("b.example")},
        AfterCase{"a second hello alone", test::realisticClientHello("b.example", 600), PeekResult::found("b.example")},
        AfterCase{"ChangeCipherSpec alone", {20, 3, 3, 0, 1, 1}, PeekResult::needMore(11)},
        AfterCase{"an alert and a second hello", joined({21, 3, 3, 0, 2, 2, 90}, test::realisticClientHello("b.example", 600)),
                  PeekResult::found("b.example")},
        AfterCase{"encrypted data", {23, 3, 3, 0, 1, 0}, PeekResult::giveUp()},
        AfterCase{"a TLS 1.2 key exchange", {22, 3, 3, 0, 5, 16, 0, 0, 1, 0}, PeekResult::giveUp()},
        AfterCase{"the next HTTP request", bytesOf("GET / HTTP/1.1\r\nHost: c.example\r\n\r\n"),
                  PeekResult::readOn(35, {"c.example"})},
        AfterCase{"a WebSocket frame", {0x81, 0x05, 'h', 'e', 'l', 'l', 'o'}, PeekResult::giveUp()},
        // A server on a kept-alive connection reads any text as a request.
        AfterCase{"blanks before the next request", bytesOf(" GET / HTTP/1.1\r\nHost: c.example\r\n\r\n"),
                  PeekResult::readOn(36, {"c.example"})},
        AfterCase{"a request in lower case", bytesOf("get / HTTP/1.1\r\nHost: c.example\r\n\r\n"),
                  PeekResult::unreadable()},
        AfterCase{"a line that is no request line", bytesOf("HELLO there\r\nHost: c.example\r\n\r\n"),
                  PeekResult::unreadable()},
        AfterCase{"the end of the HTTP/2 preface", {'S', 'M', '\r', '\n', '\r', '\n', 0, 0, 18, 4},
                  PeekResult::giveUp()}),
    [](const auto& info) {
        std::string name;
        // Names have to be unique within this table only, since the other one belongs to a
        // different suite.
        for (char c : std::string(info.param.what)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

}  // namespace
}  // namespace kestrand
