/*
 * Checks how host names are brought to one comparable form and how a host is then looked up among
 * a set of entries. Entries and hosts go through the same normalization, so either side may differ
 * in case, trailing dots, a leading www label or Unicode spelling. A match returns the normalized
 * entry, and text that cannot be a host name matches nothing. Larger inputs check that very long
 * or malformed hosts do not throw and that a big set keeps one entry for each name.
 */
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "plan/HostMatcher.h"
#include "platform/Text.h"

using kestrand::HostMatcher;

namespace {

// The expected value is the normalized entry that matched, not the host and not the entry as it
// was typed. No value means no match.
struct MatchCase {
    std::vector<std::string> entries;
    std::string host;
    std::optional<std::string> expected;
};

}  // namespace

// Trailing dots go and one leading www label goes, but nothing else is cut: a leading dot, a port,
// a path or a blank stays part of the name. An empty result stands for input that leaves no usable
// name, such as dots alone, bytes that are not UTF-8, or 254 characters.
TEST(HostMatcher, NormalizesCaseDotsAndOneWwwLabel) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Example.COM", "example.com"},
        {"EXAMPLE.COM...", "example.com"},
        {"www.c.d", "c.d"},
        {"WWW.c.d.", "c.d"},
        {"www.www.c.d", "www.c.d"},
        {"wwwc.d", "wwwc.d"},
        {"www", "www"},
        {"www.", "www"},  // the dot goes first, so no www label remains
        {".c.d", ".c.d"},
        {"c.d:443", "c.d:443"},
        {" c.d", " c.d"},
        {"c.d/path", "c.d/path"},
        {"...", ""},
        {"", ""},
        // International names take the ASCII form that TLS and HTTP carry.
        {"B\u00DCCHER.DE", "xn--bcher-kva.de"},
        {"bu\u0308cher.de", "xn--bcher-kva.de"},
        {"XN--BCHER-KVA.DE.", "xn--bcher-kva.de"},
        {"www.b\u00FCcher.de", "xn--bcher-kva.de"},
        // Not convertible: compared in the Unicode form, lower-cased and composed.
        {"\u0301X.D\u00DC", "\u0301x.d\u00FC"},
        // Cannot be a host name at all.
        {"c.d\xFF", ""},
        {std::string(254, 'a'), ""},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(HostMatcher::normalizedHost(input), expected) << input;
}

// The expected value is computed by lower-casing and the full conversion, with the lower-cased
// text where the conversion gives nothing. The samples have no trailing dot and no www label,
// because this expectation does not remove them.
TEST(HostMatcher, AsciiNamesTakeTheSameFormAsTheFullConversion) {
    for (const std::string host : {"Example.COM", "a-b.c_d.E", "1.2.3.4", "c.d:443", "-x-.y", "ab--cd.ef"}) {
        const std::string lowered = kestrand::text::lower(host);
        EXPECT_EQ(HostMatcher::normalizedHost(host), kestrand::text::idnaAscii(lowered).value_or(lowered)) << host;
    }
}

TEST(HostMatcher, FindsTheLongestEntryTheHostFallsUnder) {
    const std::vector<MatchCase> cases = {
        {{"c.d"}, "c.d", "c.d"},
        {{"c.d"}, "x.c.d", "c.d"},
        {{"c.d"}, "C.D.", "c.d"},
        {{"c.d"}, "xc.d", std::nullopt},
        {{"c.d"}, "d", std::nullopt},
        {{"www.c.d"}, "c.d", "c.d"},
        {{"www.c.d"}, "x.c.d", "c.d"},
        {{"c.d", "b.c.d"}, "a.b.c.d", "b.c.d"},
        {{"b.c.d", "c.d"}, "a.x.c.d", "c.d"},
        {{"d"}, "a.b.c.d", "d"},
        {{"d"}, "a.b.c.e", std::nullopt},
        {{"c.d"}, ".c.d", "c.d"},
        {{".c.d"}, ".c.d", ".c.d"},
        {{"c.d"}, "c.d:443", std::nullopt},
        {{"c.d:443"}, "c.d:443", "c.d:443"},
        {{"3.4"}, "1.2.3.4", "3.4"},
        {{"1.2.3.4"}, "5.1.2.3.4", "1.2.3.4"},
        {{"", "c.d"}, "", std::nullopt},
        {{"", "www."}, "...", std::nullopt},
        {{"..."}, ".", std::nullopt},
        {{"b\u00FCcher.de"}, "SHOP.B\u00DCCHER.DE", "xn--bcher-kva.de"},
        // A Unicode entry matches the ASCII form of the name and vice versa.
        {{"b\u00FCcher.de"}, "www.xn--bcher-kva.de", "xn--bcher-kva.de"},
        {{"xn--bcher-kva.de"}, "b\u00FCcher.de", "xn--bcher-kva.de"},
        {{"bu\u0308cher.de"}, "b\u00FCcher.de", "xn--bcher-kva.de"},
        {{"\u4F8B.\u4E2D\u56FD"}, "a.xn--fsq.xn--fiqs8s", "xn--fsq.xn--fiqs8s"},
        {{"buecher.de"}, "b\u00FCcher.de", std::nullopt},
        // Text that cannot be a host matches nothing.
        {{"c.d"}, "x.c.d\xFF", std::nullopt},
        {{"c.d"}, std::string(250, 'a') + ".c.d", std::nullopt},
        {{"c.d"}, std::string(249, 'a') + ".c.d", "c.d"},
        {{}, "c.d", std::nullopt},
    };
    // A new matcher is built for each row, so entries from one row cannot influence another.
    for (const auto& c : cases) {
        EXPECT_EQ(HostMatcher(c.entries).matchingDomain(c.host), c.expected)
            << "host " << c.host << " against " << testing::PrintToString(c.entries);
    }
}

TEST(HostMatcher, RepeatsCollapseAndEmptyEntriesAreKept) {
    // The first three spellings share the form c.d and the last two share the empty form. The
    // empty entry counts towards the set, although an empty host does not match it.
    const HostMatcher matcher({"c.d", "C.D.", "www.c.d", "", "..."});
    EXPECT_EQ(matcher.domains(), (std::unordered_set<std::string>{"c.d", ""}));
    EXPECT_FALSE(matcher.empty());
    EXPECT_TRUE(HostMatcher().empty());

    // A sorted set stands in for the vector here, to show that other containers of strings are
    // accepted too.
    const std::set<std::string> hosts{"a.b", "x.y"};
    EXPECT_EQ(HostMatcher::fromRange(hosts).matchingDomain("q.x.y"), "x.y");
}

// Oversized or broken input has to end in an ordinary "no match" rather than an exception. Leading
// dots and a NUL byte are not errors in themselves: 200 dots before c.d still match, and so does a
// NUL in the label in front of it.
TEST(HostMatcher, HostileHostsAreBoundedAndNeverFail) {
    const HostMatcher matcher({"c.d", "d"});
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {std::string(1 << 20, '.'), std::nullopt},
        {std::string(1 << 20, 'a') + ".c.d", std::nullopt},
        {std::string(200, '.') + "c.d", "c.d"},
        {std::string(126, 'a') + std::string(126, '.'), std::nullopt},
        {std::string("x\0.c.d", 6), "c.d"},
        {std::string("c.d\0", 4), std::nullopt},
        // Would match c.d by its last labels, but is not UTF-8.
        {"\xFF.c.d", std::nullopt},
        {"x\xC0\xAF.c.d", std::nullopt},
        {"\xF0\x9F\x98.c.d", std::nullopt},
    };
    for (const auto& [host, expected] : cases) {
        // Declared outside the macro so that the result can be compared afterwards. Messages show
        // the size instead of the host, which may be a megabyte long or hold unprintable bytes.
        std::optional<std::string> match;
        EXPECT_NO_THROW(match = matcher.matchingDomain(host)) << host.size();
        EXPECT_EQ(match, expected) << host.size();
    }
}

TEST(HostMatcher, ManyEntriesInMixedFormsKeepOneEntryEachAndAllMatch) {
    // Each name in three spellings, and a few that take the full conversion;
    // the set is large enough for many hash collisions in the index.
    std::vector<std::string> hosts;
    // Filled by normalizing each host separately, so the set itself removes the duplicates. The
    // matcher must arrive at the same names, however many of the spellings turn out to be equal.
    std::unordered_set<std::string> expected;
    for (int i = 0; i < 20000; ++i) {
        const std::string name = "site" + std::to_string(i) + ".example";
        hosts.push_back(name);
        hosts.push_back("WWW.Site" + std::to_string(i) + ".EXAMPLE..");
        if (i % 100 == 0) hosts.push_back("b\u00FCcher" + std::to_string(i) + ".de");
        if (i % 100 == 0) hosts.push_back("xn--bcher" + std::to_string(i) + "-9ya.de");
    }
    for (const auto& host : hosts) expected.insert(HostMatcher::normalizedHost(host));
    const HostMatcher matcher(hosts);
    EXPECT_EQ(matcher.size(), expected.size());
    EXPECT_EQ(matcher.domains(), expected);
    // Every seventh name is looked up to limit the work. Each has two near misses: a number from
    // 20000 upwards, which was never added, and a last label with one extra letter, which must not
    // match by its beginning.
    for (int i = 0; i < 20000; i += 7) {
        const std::string name = "site" + std::to_string(i) + ".example";
        EXPECT_EQ(matcher.matchingDomain("a.b." + name), name);
        EXPECT_EQ(matcher.matchingDomain("site" + std::to_string(i + 20000) + ".example"), std::nullopt);
        EXPECT_EQ(matcher.matchingDomain(name + "s"), std::nullopt);
    }
    // 300 is a multiple of 100, so this name was added above in its lower-case Unicode spelling.
    EXPECT_EQ(matcher.matchingDomain("shop.B\u00DCCHER300.de"), HostMatcher::normalizedHost("b\u00FCcher300.de"));
}

namespace kestrand {
namespace {

TEST(HostMatcher, TheLengthLimitIsOnTheAsciiFormWithoutTrailingDots) {
    // 50 Cyrillic letters: 100 bytes of UTF-8, a label of 56 in ASCII.
    std::string label;
    for (int i = 0; i < 50; ++i) label += "\xD1\x8F";
    std::string fits = label;
    for (int i = 0; i < 3; ++i) fits += "." + label;
    fits += ".example";
    // Makes sure the raw text is over the limit: four labels of 100 bytes, three dots and
    // ".example" give 411. A limit applied to the bytes as passed in would reject a name that is
    // valid in ASCII.
    ASSERT_GT(fits.size(), HostMatcher::maxHostLength);  // 411 bytes of UTF-8 ...
    const std::string fitsAscii = HostMatcher::normalizedHost(fits);
    // Four labels of 56, three dots and the eight characters of ".example".
    EXPECT_EQ(fitsAscii.size(), 235u);  // ... and 235 in ASCII
    EXPECT_EQ(fitsAscii.rfind("xn--", 0), 0u) << fitsAscii;

    // One more label and its dot: 56 + 1 + 235 = 292.
    const std::string tooLong = label + "." + fits;  // 292 in ASCII
    // The parent "example" is an entry as well, so a host that was cut short or compared by its
    // last labels alone would show up as a match instead of giving none.
    const HostMatcher matcher({fits, "example"});
    const struct {
        std::string host;
        std::optional<std::string> expected;
    } cases[] = {
        {fits, fitsAscii},
        {fitsAscii, fitsAscii},
        {"sub." + fits, fitsAscii},
        {fits + std::string(300, '.'), fitsAscii},
        // Over the limit in ASCII: no name, so it matches nothing, not even
        // its parent "example".
        {tooLong, std::nullopt},
        {"plain.example" + std::string(400, '.'), "example"},
    };
    for (const auto& c : cases) EXPECT_EQ(matcher.matchingDomain(c.host), c.expected) << c.host.size();
}

}  // namespace
}  // namespace kestrand
