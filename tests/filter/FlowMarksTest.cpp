#include "filter/linux/FlowMarks.h"

#include <gtest/gtest.h>

#include <ostream>

namespace kestrand {
namespace {

TEST(FlowMarks, TakesTheTwoLowestBitsOfTheMask) {
    auto marks = FlowMarks::fromMask(0x0f000000);
    ASSERT_TRUE(marks);
    EXPECT_EQ(marks->allowedValue(), 0x01000000u);
    EXPECT_EQ(marks->droppedValue(), 0x02000000u);
    auto scattered = FlowMarks::fromMask(0x80010000);
    ASSERT_TRUE(scattered);
    EXPECT_EQ(scattered->allowedValue(), 0x00010000u);
    EXPECT_EQ(scattered->droppedValue(), 0x80000000u);
}

TEST(FlowMarks, RefusedIsBothBitsAndDiffersFromEveryOtherValue) {
    for (std::uint32_t mask : {0x0f000000u, 0x80010000u, 0x3u}) {
        auto marks = *FlowMarks::fromMask(mask);
        EXPECT_EQ(marks.refusedValue(), marks.allowedValue() | marks.droppedValue());
        EXPECT_NE(marks.refusedValue(), marks.allowedValue());
        EXPECT_NE(marks.refusedValue(), marks.droppedValue());
        EXPECT_EQ(marks.refusedValue() & ~mask, 0u);
    }
}

TEST(FlowMarks, WritesOnlyTheBitsUnderTheMask) {
    auto marks = *FlowMarks::fromMask(0x0f000000);
    EXPECT_EQ(marks.allowed(0xf0ff00ffu), 0xf1ff00ffu);
    EXPECT_EQ(marks.dropped(0xf0ff00ffu), 0xf2ff00ffu);
    EXPECT_EQ(marks.refused(0xf0ff00ffu), 0xf3ff00ffu);
    EXPECT_EQ(marks.refused(0x0c000000u), 0x03000000u);
    // A program's own bits under our mask never pass for a decision.
    EXPECT_EQ(marks.undecided(0x0b000042u), 0x00000042u);
    EXPECT_EQ(marks.allowed(0x0e000000u), 0x01000000u);
}

struct MaskText {
    const char* text;
    std::optional<std::uint32_t> mask;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const MaskText& c, std::ostream* os) { *os << c.text; }

class MaskTexts : public testing::TestWithParam<MaskText> {};

TEST_P(MaskTexts, ParseAsExpected) {
    auto marks = FlowMarks::parse(GetParam().text);
    ASSERT_EQ(marks.has_value(), GetParam().mask.has_value()) << GetParam().text;
    if (marks) {
        EXPECT_EQ(marks->mask(), *GetParam().mask);
    }
}

INSTANTIATE_TEST_SUITE_P(FlowMarks, MaskTexts,
                         testing::Values(MaskText{"0x0f000000", 0x0f000000u}, MaskText{"0X30", 0x30u},
                                         MaskText{"12", 12u}, MaskText{"0x1000", std::nullopt},  // one bit
                                         MaskText{"0", std::nullopt}, MaskText{"", std::nullopt},
                                         MaskText{"0x", std::nullopt}, MaskText{"0x1g", std::nullopt},
                                         MaskText{"-3", std::nullopt}, MaskText{"0x1ffffffff", std::nullopt},
                                         MaskText{"3 ", std::nullopt}));

TEST(FlowMarks, WritesMasksAsTheRulesetReadsThem) { EXPECT_EQ(FlowMarks::hex(0x0f000000), "0x0f000000"); }

}  // namespace
}  // namespace kestrand
