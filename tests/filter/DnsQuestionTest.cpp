#include "filter/DnsQuestion.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace kestrand {
namespace {

using Bytes = std::vector<std::uint8_t>;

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

const Bytes name = {3, 'w', 'w', 'w', 7, 'b', 'l', 'o', 'c', 'k', 'e', 'd', 4, 't', 'e', 's', 't', 0};

struct Case {
    const char* what;
    Bytes bytes;
    std::optional<std::uint16_t> type;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

class DnsQuestionCases : public testing::TestWithParam<Case> {};

TEST_P(DnsQuestionCases, ReadAsExpected) { EXPECT_EQ(dnsQuestionType(GetParam().bytes), GetParam().type); }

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
                             m.resize(12 + name.size() + 1);
                             return m;
                         }(),
                         std::nullopt},
                    Case{"too short", Bytes{1, 2, 3}, std::nullopt}));

}  // namespace
}  // namespace kestrand
