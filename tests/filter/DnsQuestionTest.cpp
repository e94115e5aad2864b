/*
 * Checks two readers of DNS bytes against tables: one gives the type asked for in a single
 * message, the other tells whether a piece of a TCP stream may ask for HTTPS records. Both tables
 * build their input from the same query builder; the stream cases then add length prefixes, join
 * queries or cut off the beginning. Types are written as numbers: 1 is A, 28 is AAAA and 65 is
 * HTTPS.
 */
#include "filter/DnsQuestion.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace kestrand {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes the 12-byte header, the name as given, then type and class IN, with numbers high byte
// first. Flags of 0x01 ask for recursion; 0x81 also sets the top bit, which marks an answer. The
// name is not checked, so a case can pass a broken one.
Bytes message(std::uint8_t flags, std::uint16_t questions, const Bytes& name, std::uint16_t type) {
    Bytes out;
    auto put = [&out](std::uint8_t b) { out.push_back(b); };
    for (std::uint8_t b : {0xab, 0xcd}) put(b);
    put(flags);
    put(0);
    put(static_cast<std::uint8_t>(questions >> 8));
    put(static_cast<std::uint8_t>(questions));
    for (int i = 0; i < 5; ++i) put(0);
    put(1);  // one additional record, as resolvers send (EDNS)
    for (auto b : name) put(b);
    put(static_cast<std::uint8_t>(type >> 8));
    put(static_cast<std::uint8_t>(type));
    put(0);
    put(1);
    return out;
}

// Each label follows its length and a zero length ends the name: 18 bytes, which makes a query of
// 12 + 18 + 4 = 34.
const Bytes name = {3, 'w', 'w', 'w', 7, 'b', 'l', 'o', 'c', 'k', 'e', 'd', 4, 't', 'e', 's', 't', 0};

struct Case {
    // Shown in failures only; the tests are named by index, so it may hold spaces.
    const char* what;
    Bytes bytes;
    std::optional<std::uint16_t> type;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

class DnsQuestionCases : public testing::TestWithParam<Case> {};

TEST_P(DnsQuestionCases, ReadAsExpected) { EXPECT_EQ(dnsQuestionType(GetParam().bytes), GetParam().type); }

// The compressed name starts with 0xc0, whose two top bits mark a pointer instead of a length. The
// label past the end claims 40 bytes where six follow.
INSTANTIATE_TEST_SUITE_P(
    Table, DnsQuestionCases,
    testing::Values(Case{"HTTPS query", message(0x01, 1, name, 65), 65},
                    Case{"A query", message(0x01, 1, name, 1), 1},
                    Case{"root name", message(0x01, 1, {0}, 65), 65},
                    Case{"an answer", message(0x81, 1, name, 65), std::nullopt},
                    Case{"no question", message(0x01, 0, name, 65), std::nullopt},
                    Case{"a compressed name", message(0x01, 1, {0xc0, 0x0c}, 65), std::nullopt},
                    Case{"a label past the end", message(0x01, 1, {40, 'a', 'b'}, 65), std::nullopt},
                    Case{"header only", Bytes(12, 0), std::nullopt},
                    Case{"cut before the type", [] {
                             auto m = message(0x01, 1, name, 65);
                             // Keeps 31 bytes, so just the first of the type's two is left.
                             m.resize(12 + name.size() + 1);
                             return m;
                         }(),
                         std::nullopt},
                    Case{"too short", Bytes{1, 2, 3}, std::nullopt}));

// Puts the two-byte length of DNS over TCP in front, high byte first and not counting itself: a
// 34-byte query starts with 0, 34.
Bytes framed(const Bytes& message) {
    Bytes out = {static_cast<std::uint8_t>(message.size() >> 8), static_cast<std::uint8_t>(message.size())};
    out.insert(out.end(), message.begin(), message.end());
    return out;
}

Bytes concat(std::vector<Bytes> parts) {
    Bytes out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// The offset must not exceed the size. From 30 on, only type and class remain of the HTTPS query.
Bytes from(const Bytes& bytes, std::size_t at) { return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end()); }

// Must stay below the name it uses, as constants in one source file are initialized in order of
// definition.
const Bytes httpsQuery = message(0x01, 1, name, 65);
const Bytes aQuery = message(0x01, 1, name, 1);

struct SegmentCase {
    const char* what;
    Bytes segment;
    bool asks;
};

void PrintTo(const SegmentCase& c, std::ostream* os) { *os << c.what; }

class DnsStreamSegments : public testing::TestWithParam<SegmentCase> {};

TEST_P(DnsStreamSegments, AskForHttpsRecordsAsExpected) {
    EXPECT_EQ(dnsStreamMayAskForHttps(GetParam().segment), GetParam().asks) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Table, DnsStreamSegments,
    testing::Values(
        SegmentCase{"one HTTPS query", framed(httpsQuery), true},
        SegmentCase{"one A query", framed(aQuery), false},
        SegmentCase{"an A query, then an HTTPS query", concat({framed(aQuery), framed(httpsQuery)}), true},
        SegmentCase{"an A query, then an AAAA query", concat({framed(aQuery), framed(message(0x01, 1, name, 28))}), false},
        SegmentCase{"an HTTPS query in class CHAOS", [] {
                        auto m = httpsQuery;
                        // The last byte is the low half of the class; the type still says HTTPS,
                        // and that alone is to count.
                        m.back() = 3;
                        return framed(m);
                    }(),
                    true},
        // The length came in a segment of its own.
        SegmentCase{"the length alone", Bytes{0, static_cast<std::uint8_t>(httpsQuery.size())}, false},
        SegmentCase{"an HTTPS query without its length", httpsQuery, true},
        SegmentCase{"the rest of an HTTPS query from its name's end", from(httpsQuery, 12 + name.size() - 1), true},
        SegmentCase{"the rest of an HTTPS query from its type on", from(httpsQuery, 12 + name.size()), true},
        SegmentCase{"an A query whose label holds the HTTPS type's bytes",
                    framed(message(0x01, 1, Bytes{5, 'x', 0, 0x41, 0, 1, 0}, 1)), false},
        SegmentCase{"an answer", framed(message(0x81, 1, name, 28)), false},
        SegmentCase{"nothing", Bytes{}, false}));

}  // namespace
}  // namespace kestrand
