/*
 * Checks the path from pasted text to a list of hosts. One function strips a single token down to
 * a bare host, another decides whether a host is acceptable, and the reader splits whole texts and
 * sorts the outcome into addresses and skipped lines. Stripping does not imply validity: a token
 * can come out changed or unchanged and still be refused, which is why the three are tested apart.
 */
#include "app/model/WebsiteAddress.h"

#include <gtest/gtest.h>

namespace kestrand {
namespace {

using Lines = std::vector<std::string>;

// Counts copies of the piece, not bytes, so that label lengths can be given in characters. Zero
// copies give an empty string.
std::string repeated(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

TEST(WebsiteAddressTest, NormalizedHost) {
    struct Case {
        std::string token;
        std::string host;
    };
    const Case cases[] = {
        {"https://WWW.Example.COM:8080/path?q=1#frag", "example.com"},
        {"  EXAMPLE.com\u00A0", "example.com"},
        {"1.example.com", "example.com"},
        {"2)foo.org", "foo.org"},
        {"1.2.example.com", "example.com"},
        {"12.example.com", "12.example.com"},  // two digits are not numbering
        {"1.", ""},
        {"\u00BD.example.com", "example.com"},  // any number, not only digits
        {"user@mail.example.org", "mail.example.org"},
        {"mailto:a@b.co", "b.co"},
        {"http://user:pw@host.example.net:8443/x", "host.example.net"},
        {"<example.com>", "example.com"},
        {"(example.com)", "example.com"},
        {"\"example.com\"", "example.com"},
        {"\u201Cexample.com\u201D", "example.com"},
        {"'example.com'", "example.com"},
        {"`example.com`", "example.com"},
        {"*example.com*", "example.com"},
        {"\u2022example.com", "example.com"},
        {"example.com.", "example.com"},
        {"example.com!?", "example.com"},
        {"\u2018example.com\u2019", "\u2018example.com\u2019"},  // curly single quotes stay
        {"www.www.example.com", "www.example.com"},           // "www." goes once
        {"[example.com](https://example.com)", "example.com"},
        // The path is cut off before the user part and the scheme are
        // looked for: an "@" or a link in the path or query picks nothing.
        {"https://www.youtube.com/@channel", "youtube.com"},
        {"https://ex.com/p?r=a@b.co", "ex.com"},
        {"ex.com/share?u=https://b.co", "ex.com"},
        {"ex.com#user@b.co", "ex.com"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WebsiteAddress::normalizedHost(c.token), c.host) << '"' << c.token << '"';
    }
}

TEST(WebsiteAddressTest, IsValidHost) {
    struct Case {
        std::string host;
        bool valid;
    };
    const Case cases[] = {
        {"example.com", true},
        {"a.co", true},
        {"sub.domain.example.org", true},
        {"ex--ample.com", true},
        {"12.example.com", true},
        {"xn--bcher-kva.example", true},
        {"bücher.de", true},
        {"пример.рф", true},
        {"例え.テスト", true},
        {"\u0661\u0662.com", true},  // Arabic-Indic digits are numbers
        {repeated("a", 63) + ".com", true},
        {repeated("a", 64) + ".com", false},
        {repeated("é", 63) + ".com", true},  // characters, not bytes
        {"example", false},
        {"", false},
        {"example.c", false},
        {"example.co1", false},
        {"example.xn--p1ai", false},
        {"192.168.0.1", false},
        {"ex_ample.com", false},
        {"-ex.com", false},
        {"ex-.com", false},
        {"a..com", false},
        {".com", false},
        {"com.", false},
        {"ex ample.com", false},
        {"\xFF.com", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WebsiteAddress::isValidHost(c.host), c.valid) << '"' << c.host << '"';
    }
}

// One good host is enough to keep a line out of the skipped ones, so the words around an e-mail
// address vanish silently. A line with no host is reported whole, trimmed at its ends but
// unchanged inside, and blank lines are dropped. Addresses are made unique across the whole text
// in first-seen order, while skipped lines keep their repeats.
TEST(WebsiteAddressTest, Read) {
    struct Case {
        const char* name;
        std::string text;
        Lines addresses;
        Lines skipped;
    };
    // In the last case the literal is split after \xFF because the "e" that follows is a hex digit
    // and would be taken into the escape. The bad byte is read as U+FFFD, which spoils only the
    // token it touches: "foo.org" on the same line is still found, so that line is not skipped.
    const Case cases[] = {
        {"empty", "", {}, {}},
        {"CRLF", "example.com\r\nfoo.org\r\n", {"example.com", "foo.org"}, {}},
        {"every line break",
         "a.com\u2028b.com\u2029c.com\u0085d.com\ve.com\ff.com\rg.com",
         {"a.com", "b.com", "c.com", "d.com", "e.com", "f.com", "g.com"},
         {}},
        {"numbering then a space", "1. example.com\n2) foo.org", {"example.com", "foo.org"}, {}},
        {"numbering without a space", "1.example.com\n12.example.com", {"example.com", "12.example.com"}, {}},
        {"separators", "a.com,b.com;c.com|d.com", {"a.com", "b.com", "c.com", "d.com"}, {}},
        {"no-break and other spaces", "a.com\u00A0b.com\u2003c.com\td.com", {"a.com", "b.com", "c.com", "d.com"}, {}},
        {"one host in many forms",
         "Example.com https://www.example.com/ EXAMPLE.COM.",
         {"example.com"},
         {}},
        {"first-seen order", "foo.org example.com foo.org\nexample.com", {"foo.org", "example.com"}, {}},
        {"skipped lines trimmed", "hello world\n \t \n,,,\n\tno hosts here \u00A0\nok.com",
         {"ok.com"},
         {"hello world", ",,,", "no hosts here"}},
        {"skipped repeats kept", "nope\nnope", {}, {"nope", "nope"}},
        {"skipped keeps inner text", "  see: www .com  ", {}, {"see: www .com"}},
        {"curly single quotes", "\u2018example.com\u2019", {}, {"\u2018example.com\u2019"}},
        {"e-mail", "Write to info@shop.example.net.", {"shop.example.net"}, {}},
        {"at in a path", "https://www.youtube.com/@channel", {"youtube.com"}, {}},
        {"at in a query", "https://ex.com/p?r=a@b.co", {"ex.com"}, {}},
        {"not UTF-8", "\xFF" "example.com foo.org\n\xFF only", {"foo.org"}, {"\uFFFD only"}},
    };
    for (const auto& c : cases) {
        // Both results are compared from one call, so a case shows that a line went to the right
        // side and not also to the other.
        const auto reading = WebsiteAddress::read(c.text);
        EXPECT_EQ(reading.addresses, c.addresses) << c.name;
        EXPECT_EQ(reading.skipped, c.skipped) << c.name;
    }
}

}  // namespace
}  // namespace kestrand
