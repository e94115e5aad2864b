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

struct Case {
    const char* what;
    std::string request;
    PeekResult expected;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

class HttpHostCases : public testing::TestWithParam<Case> {};

TEST_P(HttpHostCases, ReadsAsExpected) {
    const auto& c = GetParam();
    EXPECT_EQ(httpHost(bytesOf(c.request)), c.expected) << c.what;
}

std::string unfinished(std::size_t size) {
    std::string s = "GET / HTTP/1.1\r\nHost: example.com\r\nCookie: ";
    s.resize(size, 'x');
    return s;
}

INSTANTIATE_TEST_SUITE_P(
    Table, HttpHostCases,
    testing::Values(
        Case{"mixed case with port", "GET / HTTP/1.1\r\nHost: ExAmple.COM:8080\r\n\r\n", PeekResult::found("ExAmple.COM")},
        Case{"plain name", "GET /a HTTP/1.1\r\nHost: example.com\r\nAccept: */*\r\n\r\n", PeekResult::found("example.com")},
        Case{"header name in any case", "GET / HTTP/1.1\r\nhOsT: a.example\r\n\r\n", PeekResult::found("a.example")},
        Case{"other headers first", "GET / HTTP/1.1\r\nUser-Agent: x:y\r\nHost: b.example\r\n\r\n", PeekResult::found("b.example")},
        Case{"absolute-form request line", "GET http://other.example/x HTTP/1.1\r\nHost: c.example\r\n\r\n",
             PeekResult::found("c.example")},
        Case{"bracketed IPv6 with port", "GET / HTTP/1.1\r\nHost: [2001:db8::1]:8080\r\n\r\n", PeekResult::found("[2001:db8::1]")},
        Case{"bracketed IPv6 alone", "GET / HTTP/1.1\r\nHost: [2001:db8::1]\r\n\r\n", PeekResult::found("[2001:db8::1]")},
        Case{"IPv4 with port", "GET / HTTP/1.1\r\nHost: 192.0.2.1:80\r\n\r\n", PeekResult::found("192.0.2.1")},
        Case{"colon without port", "GET / HTTP/1.1\r\nHost: d.example:\r\n\r\n", PeekResult::found("d.example")},
        Case{"port only", "GET / HTTP/1.1\r\nHost: :80\r\n\r\n", PeekResult::giveUp()},
        Case{"blanks around the value", "GET / HTTP/1.1\r\nHost: \t\xA0 e.example \t\r\n\r\n", PeekResult::found("e.example")},
        Case{"no space after the colon", "GET / HTTP/1.1\r\nHost:f.example\r\n\r\n", PeekResult::found("f.example")},
        Case{"empty value", "GET / HTTP/1.1\r\nHost:\r\n\r\n", PeekResult::giveUp()},
        Case{"blank value", "GET / HTTP/1.1\r\nHost:  \t \r\n\r\n", PeekResult::giveUp()},
        Case{"first Host wins, even empty", "GET / HTTP/1.1\r\nHost:\r\nHost: g.example\r\n\r\n", PeekResult::giveUp()},
        Case{"first of two names", "GET / HTTP/1.1\r\nHost: h.example\r\nHost: i.example\r\n\r\n", PeekResult::found("h.example")},
        Case{"space before the colon", "GET / HTTP/1.1\r\nHost : j.example\r\n\r\n", PeekResult::giveUp()},
        Case{"only the request line", "GET / HTTP/1.1\r\n\r\n", PeekResult::giveUp()},
        Case{"Host on the request line only", "Host: k.example\r\n\r\n", PeekResult::giveUp()},
        Case{"lines without a colon are skipped", "GET / HTTP/1.1\r\nnonsense\r\nHost: l.example\r\n\r\n",
             PeekResult::found("l.example")},
        Case{"empty lines before the request line are dropped", "\r\nGET / HTTP/1.1\r\nHost: m.example\r\n\r\n",
             PeekResult::found("m.example")},
        Case{"lone LF does not end a line", "GET / HTTP/1.1\r\nX: 1\nHost: n.example\r\n\r\n", PeekResult::giveUp()},
        Case{"lone LF never ends the block", "GET / HTTP/1.1\nHost: o.example\n\n", PeekResult::needMore(32 + 1024)},
        Case{"ISO 8859-1 bytes come back as UTF-8", "GET / HTTP/1.1\r\nHost: caf\xE9.example\r\n\r\n",
             PeekResult::found("caf\xC3\xA9.example")},
        Case{"NUL bytes are text", "GET / HTTP/1.1\r\nX: \0\r\nHost: p.example\r\n\r\n"s,
             PeekResult::found("p.example")},
        Case{"empty peek", "", PeekResult::needMore(1024)},
        Case{"2048 bytes without the end", unfinished(2048), PeekResult::needMore(3072)},
        Case{"8191 bytes without the end", unfinished(8191), PeekResult::needMore(9215)},
        Case{"8192 bytes without the end", unfinished(8192), PeekResult::giveUp()},
        Case{"header block ends after 8192 bytes", unfinished(8500) + "\r\n\r\n", PeekResult::found("example.com")}));

TEST(HttpHost, AsksInSteps) {
    // From the first peek of 2048 bytes the reader asks 1024 more at a time
    // and stops once 8191 bytes went by without the header block's end.
    std::size_t asked = 2048;
    int rounds = 0;
    while (true) {
        auto result = httpHost(bytesOf(unfinished(asked)));
        if (result.kind != PeekResult::Kind::needMore) {
            EXPECT_EQ(result.kind, PeekResult::Kind::giveUp);
            break;
        }
        EXPECT_EQ(result.byteCount, asked + 1024);
        asked = result.byteCount;
        ASSERT_LT(++rounds, 20);
    }
    EXPECT_EQ(asked, 8192u);
}

}  // namespace
}  // namespace kestrand
