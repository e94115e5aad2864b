/*
 * Feeds raw request bytes to httpHost and compares the whole PeekResult: the kind of answer, its
 * byte count and the host names found. Most checks are rows of one table, run by a single
 * parameterized test; a few long requests come from two builder functions that stretch a header
 * block to around the 16384-byte bound. Two plain tests cover what the table cannot: that each
 * answer asks for just one byte more, and that the length given for one request leads to the start
 * of the next on the same connection. The byte counts are exact, so changing a request's text can
 * change its expected result.
 */
#include "filter/HttpHost.h"

#include <gtest/gtest.h>

#include <ostream>

#include <string>

#include "tests/filter/ClientHelloSupport.h"
#include "tests/filter/PrintSupport.h"

namespace kestrand {
namespace {

using test::bytesOf;
using namespace std::string_literals;

// One table row. The values are built while the test suite is being registered, so a row cannot
// refer to anything made inside a test body, and what must point at text that lives as long as the
// program, as a string literal does.
struct Case {
    const char* what;
    // Kept as std::string because its size matters and it may hold NUL bytes. A row with a NUL
    // inside needs the s suffix on its literal: a plain literal converts through const char* and
    // would end at the first NUL, so the test would pass a shorter request than the one written.
    std::string request;
    // Names can accompany any of readOn, needMore and unreadable. An unreadable row with a name,
    // such as the folded Host, demands that the name read before the trouble is still reported; an
    // unreadable row without one demands that no name is given at all.
    PeekResult expected;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

// The whole request read, naming these hosts.
constexpr std::size_t wholeRequest = ~std::size_t{0};
// The row cannot state its own request's length here, so the largest size_t stands in for it and
// the test body puts the real size in its place. An empty list is a valid argument: a request of
// only a request line is read whole and names no host, which differs from being unreadable.
PeekResult whole(std::vector<std::string> names) { return PeekResult::readOn(wholeRequest, std::move(names)); }

// An empty fixture that only ties the row type to the test. Each row runs as a test of its own, so
// one failing row neither stops the others nor leaves state behind for them.
class HttpHostCases : public testing::TestWithParam<Case> {};

// The comparison covers kind, count and names in one go, so a row fails when the right host comes
// with the wrong length. Names are compared in order and with duplicates: the CONNECT row expects
// blocked.example twice, once from the request line and once from Host.
TEST_P(HttpHostCases, ReadsAsExpected) {
    const auto& c = GetParam();
    auto expected = c.expected;
    // Only the placeholder is replaced. Rows that give a count of their own, such as 60 + 100000
    // for a body not yet received, keep it, since there the count differs from the number of bytes
    // at hand.
    if (expected.byteCount == wholeRequest) expected.byteCount = c.request.size();
    EXPECT_EQ(httpHost(bytesOf(c.request)), expected) << c.what;
}

// Builds a request of exactly size bytes whose header block never ends. The Host line is complete,
// so its name can be reported while the Cookie line is still open. The text before the padding is
// 43 bytes, and size has to be at least that, or the resize would cut into the headers instead of
// padding them.
std::string unfinished(std::size_t size) {
    std::string s = "GET / HTTP/1.1\r\nHost: example.com\r\nCookie: ";
    // For size 2048 this adds 2005 letters. The filler holds no CR or LF, so the Cookie line stays
    // open at every length.
    s.resize(size, 'x');
    return s;
}

// Puts the Host line behind at least size bytes of complete header lines. Each filler line is 10 +
// 60 + 2 = 72 bytes and the loop adds whole lines, so the result overshoots: for 8192 it takes 114
// lines and Host starts at 16 + 114 * 72 = 8224.
std::string otherHeadersFirst(std::size_t size) {
    std::string s = "GET / HTTP/1.1\r\n";
    while (s.size() < size) s += "X-Filler: " + std::string(60, 'y') + "\r\n";
    // For 16384 the Host line starts at byte 16432, past the bound. The table still expects
    // blocked.example with the unreadable answer, so the reader must go on collecting names beyond
    // the point where it gives up on the request.
    return s + "Host: blocked.example\r\n\r\n";
}

// The written-out counts are sums of line lengths. The q.example POST with a six-digit
// Content-Length has a head of 17 + 17 + 24 + 2 = 60 bytes, so 60 + 1 asks for one body byte, and
// 60 + 100000 includes body bytes not yet there. The cut chunked request is 64 bytes of head, 3 of
// size line and 3 of data: 70. The block cut in Accept is 16 + 23 + 9 = 48. The embedded GET is 41
// bytes, which Content-Length 41 and the hexadecimal chunk size 29 both cover exactly.
INSTANTIATE_TEST_SUITE_P(
    Table, HttpHostCases,
    testing::Values(
        Case{"mixed case with port", "GET / HTTP/1.1\r\nHost: ExAmple.COM:8080\r\n\r\n", whole({"ExAmple.COM"})},
        Case{"plain name", "GET /a HTTP/1.1\r\nHost: example.com\r\nAccept: */*\r\n\r\n", whole({"example.com"})},
        Case{"header name in any case", "GET / HTTP/1.1\r\nhOsT: a.example\r\n\r\n", whole({"a.example"})},
        Case{"other headers first", "GET / HTTP/1.1\r\nUser-Agent: x:y\r\nHost: b.example\r\n\r\n", whole({"b.example"})},
        Case{"absolute-form request line", "GET http://other.example/x HTTP/1.1\r\nHost: c.example\r\n\r\n",
             whole({"other.example", "c.example"})},
        Case{"absolute form with user and port", "GET http://u:p@blocked.example:8080?q HTTP/1.1\r\nHost: c.example\r\n\r\n",
             whole({"blocked.example", "c.example"})},
        Case{"absolute form without Host", "GET http://blocked.example/ HTTP/1.0\r\n\r\n", whole({"blocked.example"})},
        Case{"CONNECT names its host", "CONNECT blocked.example:443 HTTP/1.1\r\nHost: blocked.example:443\r\n\r\n",
             whole({"blocked.example", "blocked.example"})},
        Case{"absolute form with a bad port", "GET http://blocked.example:x/ HTTP/1.1\r\nHost: c.example\r\n\r\n",
             PeekResult::unreadable()},
        Case{"bracketed IPv6 with port", "GET / HTTP/1.1\r\nHost: [2001:db8::1]:8080\r\n\r\n", whole({"[2001:db8::1]"})},
        Case{"bracketed IPv6 alone", "GET / HTTP/1.1\r\nHost: [2001:db8::1]\r\n\r\n", whole({"[2001:db8::1]"})},
        Case{"IPv4 with port", "GET / HTTP/1.1\r\nHost: 192.0.2.1:80\r\n\r\n", whole({"192.0.2.1"})},
        Case{"colon without port", "GET / HTTP/1.1\r\nHost: d.example:\r\n\r\n", whole({"d.example"})},
        Case{"port only", "GET / HTTP/1.1\r\nHost: :80\r\n\r\n", PeekResult::unreadable()},
        Case{"blanks around the value", "GET / HTTP/1.1\r\nHost: \t e.example \t\r\n\r\n", whole({"e.example"})},
        Case{"no space after the colon", "GET / HTTP/1.1\r\nHost:f.example\r\n\r\n", whole({"f.example"})},
        Case{"empty value", "GET / HTTP/1.1\r\nHost:\r\n\r\n", PeekResult::unreadable()},
        Case{"blank value", "GET / HTTP/1.1\r\nHost:  \t \r\n\r\n", PeekResult::unreadable()},
        Case{"an empty Host before a name", "GET / HTTP/1.1\r\nHost:\r\nHost: g.example\r\n\r\n", PeekResult::unreadable()},
        Case{"both of two names", "GET / HTTP/1.1\r\nHost: h.example\r\nHost: i.example\r\n\r\n",
             whole({"h.example", "i.example"})},
        Case{"space before the colon", "GET / HTTP/1.1\r\nHost : j.example\r\n\r\n", PeekResult::unreadable()},
        Case{"a folded Host", "GET / HTTP/1.1\r\nHost: allowed.example\r\n blocked.example\r\n\r\n",
             PeekResult::unreadable({"allowed.example"})},
        Case{"another folded header", "GET / HTTP/1.1\r\nX-A: 1\r\n 2\r\nHost: k.example\r\n\r\n", whole({"k.example"})},
        Case{"a Host with a path", "GET / HTTP/1.1\r\nHost: allowed.example/blocked.example\r\n\r\n", PeekResult::unreadable()},
        Case{"a Host with a space inside", "GET / HTTP/1.1\r\nHost: allowed.example blocked.example\r\n\r\n",
             PeekResult::unreadable()},
        Case{"a Host with a user", "GET / HTTP/1.1\r\nHost: allowed.example@blocked.example\r\n\r\n", PeekResult::unreadable()},
        Case{"a Host with a port that is no number", "GET / HTTP/1.1\r\nHost: a.example:x\r\n\r\n", PeekResult::unreadable()},
        Case{"a NUL in the Host", "GET / HTTP/1.1\r\nHost: blocked.example\0.x\r\n\r\n"s, PeekResult::unreadable()},
        Case{"only the request line", "GET / HTTP/1.1\r\n\r\n", whole({})},
        // Not HTTP: other text protocols also start with a capital word.
        // A request line without a version: servers still take a GET or an
        // absolute target so (HTTP/0.9), and read the fields after it.
        Case{"a GET without a version", "GET /\r\nHost: k.example\r\n\r\n", PeekResult::unreadable()},
        Case{"an absolute target without a version", "HEAD http://k.example/\r\n\r\n", PeekResult::unreadable()},
        Case{"a path without a version", "POST /x\r\n\r\n", PeekResult::unreadable()},
        // A lenient server takes the version in any case.
        Case{"a version in lower case", "GET / http/1.1\r\nHost: blocked.example\r\n\r\n", whole({"blocked.example"})},
        Case{"a version in mixed case with a word before it",
             "GET / x hTTP/1.1\r\nHost: blocked.example\r\n\r\n", PeekResult::unreadable()},
        Case{"an SMTP command", "EHLO mail.example\r\n", PeekResult::giveUp()},
        Case{"an IRC command of three words", "CAP LS 302\r\nNICK k\r\n", PeekResult::giveUp()},
        Case{"lines without a colon are skipped", "GET / HTTP/1.1\r\nnonsense\r\nHost: l.example\r\n\r\n",
             whole({"l.example"})},
        Case{"empty lines before the request line", "\r\n\n\r\nGET / HTTP/1.1\r\nHost: m.example\r\n\r\n",
             whole({"m.example"})},
        // A CR alone ends a header line for some servers (Python's parser),
        // and hides the field after it from a reader that splits at LF.
        Case{"a bare CR before a Host", "GET / HTTP/1.1\r\nX-A: a\rHost: blocked.example\r\nHost: a.example\r\n\r\n",
             PeekResult::unreadable()},
        Case{"a bare CR inside the Host line", "GET / HTTP/1.1\r\nHost: a.example\rX: 1\r\n\r\n",
             PeekResult::unreadable()},
        Case{"a bare CR in a folded line", "GET / HTTP/1.1\r\nX-A: 1\r\n 2\rHost: blocked.example\r\n\r\n",
             PeekResult::unreadable()},
        // Servers end lines at LF, with or without CR.
        Case{"bare LF line ends", "GET / HTTP/1.1\nHost: n.example\n\n", whole({"n.example"})},
        Case{"CR LF then LF", "GET / HTTP/1.1\r\nHost: o.example\r\n\n", whole({"o.example"})},
        Case{"a lone LF inside the header block", "GET / HTTP/1.1\r\nX: 1\nHost: n.example\r\n\r\n", whole({"n.example"})},
        Case{"ISO 8859-1 bytes come back as UTF-8", "GET / HTTP/1.1\r\nHost: caf\xE9.example\r\n\r\n",
             whole({"caf\xC3\xA9.example"})},
        Case{"NUL bytes elsewhere are text", "GET / HTTP/1.1\r\nX: \0\r\nHost: p.example\r\n\r\n"s, whole({"p.example"})},
        Case{"a body by Content-Length", "POST / HTTP/1.1\r\nHost: q.example\r\nContent-Length: 5\r\n\r\nhello",
             whole({"q.example"})},
        // The body's first line tells whether a server that takes no body
        // reads it as a request.
        Case{"a body still to come", "POST / HTTP/1.1\r\nHost: q.example\r\nContent-Length: 100000\r\n\r\n",
             PeekResult::needMore(60 + 1, {"q.example"})},
        Case{"a body whose first part has come",
             "POST / HTTP/1.1\r\nHost: q.example\r\nContent-Length: 100000\r\n\r\n{\"a\": 1,",
             PeekResult::readOn(60 + 100000, {"q.example"})},
        Case{"a body whose first line is no request line",
             "POST / HTTP/1.1\r\nHost: q.example\r\nContent-Length: 100000\r\n\r\nREADY GO\r\n",
             PeekResult::readOn(60 + 100000, {"q.example"})},
        // A body that starts like a request: servers that read the body and
        // servers that leave it unread read the next request in two places.
        Case{"a body whose first line is a GET without a version",
             "POST / HTTP/1.1\r\nHost: q.example\r\nContent-Length: 30\r\n\r\nGET /\r\nHost: blocked.example\r\n\r\n",
             PeekResult::unreadable({"q.example"})},
        Case{"a GET body that is a request",
             "GET / HTTP/1.1\r\nHost: q.example\r\nContent-Length: 41\r\n\r\n"
             "GET / HTTP/1.1\r\nHost: blocked.example\r\n\r\n",
             PeekResult::unreadable({"q.example"})},
        Case{"a GET body that starts a request line without ending it",
             "GET / HTTP/1.1\r\nHost: q.example\r\nContent-Length: 8\r\n\r\nGET http",
             PeekResult::unreadable({"q.example"})},
        Case{"blanks and a vertical tab in the request line",
             " \tGET\x0bhttp://blocked.example/\x0bHTTP/1.1\r\n\r\n", whole({"blocked.example"})},
        Case{"more words before the version", "GET /a b HTTP/1.1\r\nHost: blocked.example\r\n\r\n",
             PeekResult::unreadable()},
        Case{"two Content-Lengths that differ",
             "POST / HTTP/1.1\r\nHost: q.example\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\nhello!",
             PeekResult::unreadable({"q.example"})},
        Case{"a chunked body", "POST / HTTP/1.1\r\nHost: r.example\r\nTransfer-Encoding: chunked\r\n\r\n"
                               "5\r\nhello\r\n3;x=y\r\nabc\r\n0\r\nTrailer: t\r\n\r\n",
             whole({"r.example"})},
        Case{"a chunked body cut short", "POST / HTTP/1.1\r\nHost: r.example\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel",
             PeekResult::needMore(70 + 1, {"r.example"})},
        Case{"a chunk size that is no number", "POST / HTTP/1.1\r\nHost: r.example\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
             PeekResult::unreadable({"r.example"})},
        // A server that takes the length reads the chunks as the next
        // request; one that takes the chunks does not.
        Case{"a Content-Length and chunked together",
             "POST / HTTP/1.1\r\nHost: r.example\r\nContent-Length: 4\r\nTransfer-Encoding: chunked\r\n\r\n"
             "29\r\nGET / HTTP/1.1\r\nHost: blocked.example\r\n\r\n\r\n0\r\n\r\n",
             PeekResult::unreadable({"r.example"})},
        Case{"chunked, then a Content-Length",
             "POST / HTTP/1.1\r\nHost: r.example\r\nTransfer-Encoding: chunked\r\nContent-Length: 4\r\n\r\n0\r\n\r\n",
             PeekResult::unreadable({"r.example"})},
        Case{"a coding other than chunked last", "POST / HTTP/1.1\r\nHost: r.example\r\nTransfer-Encoding: gzip\r\n\r\n",
             PeekResult::unreadable({"r.example"})},
        // A name that has come is judged while the rest is to come.
        Case{"a Host line before the end of the block", "GET / HTTP/1.1\r\nHost: blocked.example\r\nAccept: x",
             PeekResult::needMore(48 + 1, {"blocked.example"})},
        Case{"empty peek", "", PeekResult::needMore(1)},
        Case{"2048 bytes without the end", unfinished(2048), PeekResult::needMore(2049, {"example.com"})},
        Case{"16383 bytes without the end", unfinished(16383), PeekResult::needMore(16384, {"example.com"})},
        Case{"16384 bytes without the end", unfinished(16384), PeekResult::unreadable({"example.com"})},
        Case{"8 KB of other headers before Host", otherHeadersFirst(8192), whole({"blocked.example"})},
        Case{"16 KB of other headers before Host", otherHeadersFirst(16384), PeekResult::unreadable({"blocked.example"})},
        Case{"header block ends after 16384 bytes", unfinished(16500) + "\r\n\r\n",
             PeekResult::unreadable({"example.com"})}));

// The count in a needMore answer is the total to have at hand, not the number still missing: with
// 2048 bytes read it is 2049, not 1.
TEST(HttpHost, AsksForTheNextByteUpToTheHeaderBound) {
    // The next byte may end the head, so no more is asked for (whoever
    // reads again waits for that many); at the header bound the request
    // is unreadable.
    for (std::size_t size : {2048u, 9000u, 16383u})
        EXPECT_EQ(httpHost(bytesOf(unfinished(size))).byteCount, size + 1) << size;
    // Uses the header's own constant, where the table spells out 16384. A block that has reached
    // the bound without ending already counts as too long; there is no request for one byte beyond
    // it.
    EXPECT_EQ(httpHost(bytesOf(unfinished(httpLongestHeaderBlock))).kind, PeekResult::Kind::unreadable);
}

// The first request has a body, so its length must take in the head and the Content-Length: 62 + 4
// = 66 bytes. A count that stopped at the head would make the second read start at "body" instead
// of at GET.
TEST(HttpHost, RequestsOnOneConnectionFollowEachOther) {
    // Each request's length leads to the next one's start.
    std::string first = "POST /a HTTP/1.1\r\nHost: allowed.example\r\nContent-Length: 4\r\n\r\nbody";
    std::string second = "GET /b HTTP/1.1\r\nHost: blocked.example\r\n\r\n";
    auto bytes = bytesOf(first + second);
    auto one = httpHost(bytes);
    // Both requests are in the buffer, yet only allowed.example may be named: bytes after the
    // first request must not leak into its answer. This is an ASSERT because the count is used as
    // an offset next, and subspan with an offset past the end is undefined.
    ASSERT_EQ(one, PeekResult::readOn(first.size(), {"allowed.example"}));
    // A view into bytes, not a copy, so bytes has to outlive it. It starts at offset 66 and holds
    // the 42 bytes of the second request.
    auto rest = std::span<const std::uint8_t>(bytes).subspan(one.byteCount);
    EXPECT_EQ(httpHost(rest), PeekResult::readOn(second.size(), {"blocked.example"}));
}

}  // namespace
}  // namespace kestrand
