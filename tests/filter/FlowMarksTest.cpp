#include "filter/linux/FlowMarks.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace kestrand {
namespace {

TEST(FlowMarks, TakesTheThreeLowestBitsOfTheMask) {
    auto marks = FlowMarks::fromMask(0x0f000000);
    ASSERT_TRUE(marks);
    EXPECT_EQ(marks->allowedValue(), 0x01000000u);
    EXPECT_EQ(marks->droppedValue(), 0x02000000u);
    EXPECT_EQ(marks->answeredValue(), 0x04000000u);
    auto scattered = FlowMarks::fromMask(0x80010100);
    ASSERT_TRUE(scattered);
    EXPECT_EQ(scattered->allowedValue(), 0x00000100u);
    EXPECT_EQ(scattered->droppedValue(), 0x00010000u);
    EXPECT_EQ(scattered->answeredValue(), 0x80000000u);
}

// The sign that the server has answered is no decision: a packet that
// passes the queue unjudged with it must not read as allowed or dropped.
TEST(FlowMarks, TheServerAnsweredSignIsNoDecision) {
    for (std::uint32_t mask : {0x0f000000u, 0x80010100u, 0x7u}) {
        auto marks = *FlowMarks::fromMask(mask);
        EXPECT_EQ(marks.answeredValue() & marks.decisionBits(), 0u);
        EXPECT_TRUE(marks.serverAnswered(marks.answeredValue() | ~mask));
        for (auto decision : {marks.allowedValue(), marks.droppedValue(), marks.refusedValue(), 0u})
            EXPECT_FALSE(marks.serverAnswered(decision)) << decision;
    }
}

// The sign of a packet without a connection differs from every decision
// and from the server-answered sign, so neither is taken for the other.
TEST(FlowMarks, TheUntrackedSignIsItsOwnValue) {
    for (std::uint32_t mask : {0x0f000000u, 0x80010100u, 0x7u}) {
        auto marks = *FlowMarks::fromMask(mask);
        EXPECT_EQ(marks.untrackedValue() & ~mask, 0u);
        EXPECT_TRUE(marks.untracked(marks.untrackedValue() | ~mask));
        EXPECT_FALSE(marks.serverAnswered(marks.untrackedValue()));
        for (auto other : {marks.allowedValue(), marks.droppedValue(), marks.refusedValue(), marks.answeredValue(), 0u})
            EXPECT_FALSE(marks.untracked(other)) << other;
    }
}

TEST(FlowMarks, RefusedIsBothBitsAndDiffersFromEveryOtherValue) {
    for (std::uint32_t mask : {0x0f000000u, 0x80010100u, 0x7u}) {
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

struct SettleCase {
    const char* name;
    std::uint32_t before;  // the connection's mark under 0x0f000000
    std::uint32_t after;
    bool skipsQueue;
    bool rejected;
};

void PrintTo(const SettleCase& c, std::ostream* os) { *os << c.name; }

class SettlingFlip : public testing::TestWithParam<SettleCase> {};

// The flip that settles a watched connection, on every mark the
// connection can hold by the time it lands: only "watching" becomes a
// decision that skips the queue; a new connection's none reads undecided,
// and a dropped one stays rejected. Bits outside the mask stay.
TEST_P(SettlingFlip, GivesWhatTheRulesetReads) {
    const auto& c = GetParam();
    auto marks = *FlowMarks::fromMask(0x0f000000);
    auto after = marks.settled(c.before | 0x00000042u);
    EXPECT_EQ(after, c.after | 0x00000042u);
    EXPECT_EQ(marks.skipsQueue(after), c.skipsQueue);
    EXPECT_EQ(marks.rejectsConnection(after), c.rejected);
}

INSTANTIATE_TEST_SUITE_P(FlowMarks, SettlingFlip,
                         testing::Values(SettleCase{"Watching", 0x05000000u, 0x01000000u, true, false},
                                         SettleCase{"NewConnection", 0x00000000u, 0x04000000u, false, false},
                                         SettleCase{"Allowed", 0x01000000u, 0x05000000u, false, false},
                                         SettleCase{"Dropped", 0x02000000u, 0x06000000u, false, true},
                                         SettleCase{"SignAlone", 0x04000000u, 0x00000000u, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FlowMarks, WatchingIsNoDecisionForTheQueueAndNoSignOfAnAnswer) {
    for (std::uint32_t mask : {0x0f000000u, 0x80010100u, 0x7u}) {
        auto marks = *FlowMarks::fromMask(mask);
        EXPECT_EQ(marks.watchingValue(), marks.answeredValue() | marks.allowedValue());
        EXPECT_FALSE(marks.skipsQueue(marks.watchingValue()));
        EXPECT_FALSE(marks.rejectsConnection(marks.watchingValue()));
        EXPECT_FALSE(marks.serverAnswered(marks.watchingValue()));
        EXPECT_FALSE(marks.untracked(marks.watchingValue()));
        EXPECT_EQ(marks.watching(~mask), ~mask | marks.watchingValue());
        EXPECT_TRUE(marks.skipsQueue(marks.settled(marks.watchingValue())));
    }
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
                         testing::Values(MaskText{"0x0f000000", 0x0f000000u}, MaskText{"0X70", 0x70u},
                                         MaskText{"14", 14u}, MaskText{"0x1000", std::nullopt},  // one bit
                                         MaskText{"0x3", std::nullopt},                          // two bits
                                         MaskText{"0", std::nullopt}, MaskText{"", std::nullopt},
                                         MaskText{"0x", std::nullopt}, MaskText{"0x1g", std::nullopt},
                                         MaskText{"-3", std::nullopt}, MaskText{"0x1ffffffff", std::nullopt},
                                         MaskText{"3 ", std::nullopt}));

TEST(FlowMarks, WritesMasksAsTheRulesetReadsThem) { EXPECT_EQ(FlowMarks::hex(0x0f000000), "0x0f000000"); }

}  // namespace
}  // namespace kestrand
