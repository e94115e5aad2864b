/*
 * Checks that MarkPattern's own arithmetic on marks agrees with the iptables arguments it writes.
 * Table rows cover matching and its text; a separate test covers writing a pattern into a mark.
 */
#include "filter/linux/MarkPattern.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

namespace kestrand {
namespace {

struct PatternCase {
    MarkPattern pattern;
    std::uint32_t mark;
    bool matches;
    std::string text;
};

std::ostream& operator<<(std::ostream& os, const PatternCase& c) { return os << c.text << " on " << std::hex << c.mark; }

class MarkPatterns : public testing::TestWithParam<PatternCase> {};

// As iptables tests a mark: only the bits under the mask count, and "!"
// turns the answer round; the text is what the ruleset writes.
TEST_P(MarkPatterns, MatchAsTheKernelTestsAndReadAsTheRulesetWritesThem) {
    const auto& c = GetParam();
    EXPECT_EQ(c.pattern.matches(c.mark), c.matches);
    EXPECT_EQ(c.pattern.matchText(), c.text);
}

// 0x72000001 under the mask 0x0f000000 leaves 0x02000000, which equals the value and matches. In
// the negated rows 0x04000000 under 0x03000000 leaves 0, the value itself, so the answer turns to
// false. A zero value is written as 0x0, without padding.
INSTANTIATE_TEST_SUITE_P(
    MarkPattern, MarkPatterns,
    testing::Values(PatternCase{{0x02000000, 0x0f000000}, 0x72000001, true, "--mark 0x02000000/0x0f000000"},
                    PatternCase{{0x02000000, 0x0f000000}, 0x03000000, false, "--mark 0x02000000/0x0f000000"},
                    PatternCase{{0x02000000, 0x03000000}, 0x06000000, true, "--mark 0x02000000/0x03000000"},
                    PatternCase{{0, 0x03000000, true}, 0x04000000, false, "! --mark 0x0/0x03000000"},
                    PatternCase{{0, 0x03000000, true}, 0x01000000, true, "! --mark 0x0/0x03000000"},
                    PatternCase{{0, 0x04000000}, 0xf0000000, true, "--mark 0x0/0x04000000"}));

TEST(MarkPattern, AMarkWrittenOverKeepsOtherBitsAndThenMatches) {
    const MarkPattern dropped{0x02000000, 0x0f000000};
    // Clearing the masked bits of 0x75000042 gives 0x70000042, and putting in the value gives
    // 0x72000042.
    const std::uint32_t written = dropped.writtenOver(0x75000042);
    EXPECT_EQ(written, 0x72000042u);
    EXPECT_TRUE(dropped.matches(written));
    EXPECT_EQ(dropped.setText(), "--set-xmark 0x02000000/0x0f000000");
    EXPECT_EQ(MarkPattern({0, 0x0f000000}).setText(), "--set-xmark 0x0/0x0f000000");
}

}  // namespace
}  // namespace kestrand
