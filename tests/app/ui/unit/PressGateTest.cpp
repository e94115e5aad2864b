// The commit gate's timing: when a control that has just shown takes a
// press, and how a burst of clicks on one control, or of taps of one key,
// counts once. Times in ms.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/ui/kit/PressGate.h"

namespace kestrand::ui {
namespace {

constexpr std::int64_t delay = PressGate::openDelay;
constexpr std::int64_t burst = 400;  // a double-click interval

// A control shown at `shown` (none: never noted), then clicks at `clicks`;
// `acts` is which of them act.
struct ClickCase {
    std::string name;
    std::vector<std::int64_t> shown;
    std::vector<std::int64_t> clicks;
    std::vector<bool> acts;
};

class PressGateClicks : public testing::TestWithParam<ClickCase> {};

TEST_P(PressGateClicks, ActsOnlyOnDeliberateClicks) {
    PressGate gate;
    for (const std::int64_t at : GetParam().shown) gate.shown(at);
    ASSERT_EQ(GetParam().clicks.size(), GetParam().acts.size());
    for (std::size_t i = 0; i < GetParam().clicks.size(); ++i) {
        EXPECT_EQ(gate.takePress(GetParam().clicks[i], burst), GetParam().acts[i]) << "click " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PressGateClicks,
    testing::Values(
        ClickCase{"OneClickLongAfterShowing", {0}, {2000}, {true}},
        ClickCase{"ClickBeforeTheDelayEnds", {1000}, {1000 + delay - 1, 1000 + delay + 500}, {false, true}},
        ClickCase{"ClickJustAsItOpens", {1000}, {1000 + delay}, {true}},
        // A double click: the second half never acts again.
        ClickCase{"DoubleClick", {0}, {1000, 1390}, {true, false}},
        // A triple click 300 ms apart: the third is within the interval of
        // the second (not of the first) and does not act either.
        ClickCase{"TripleClick", {0}, {1000, 1300, 1600}, {true, false, false}},
        // A refused half still extends the burst: a control that showed
        // under the pointer takes neither the second nor the third click.
        ClickCase{"TripleClickOnWhatTheFirstShowed", {1000}, {1250, 1550, 1850}, {false, false, false}},
        ClickCase{"SeparateClicksAfterAPause", {0}, {1000, 1400, 1900}, {true, true, true}},
        // Shown again while closed: it opens later, not earlier.
        ClickCase{"ShownAgainWhileClosed", {1000, 1200}, {1000 + delay + 100, 1200 + delay + burst}, {false, true}},
        ClickCase{"NeverShown", {}, {0}, {true}}),
    [](const testing::TestParamInfo<ClickCase>& info) { return info.param.name; });

// Taps of one key: the first on a control that asks, whose question shows
// at once and takes the keyboard; `answers` is whether each later tap
// answers it: the question's gate has opened and the tap is no part of the
// burst of its key (the tracker keeps one gate per key, never shown).
struct TapCase {
    std::string name;
    std::vector<std::int64_t> taps;
    std::vector<bool> answers;
};

class PressGateTaps : public testing::TestWithParam<TapCase> {};

TEST_P(PressGateTaps, TheTapsThatAskedNeverAnswer) {
    const auto& taps = GetParam().taps;
    ASSERT_EQ(taps.size(), GetParam().answers.size() + 1);
    PressGate key;
    PressGate question;
    ASSERT_TRUE(key.takePress(taps[0], burst)) << "the first tap asks";
    question.shown(taps[0]);
    for (std::size_t i = 1; i < taps.size(); ++i) {
        // Every tap counts for the burst, also one the question refuses.
        const bool fresh = key.takePress(taps[i], burst);
        EXPECT_EQ(fresh && question.isOpenAt(taps[i]), GetParam().answers[i - 1]) << "tap " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PressGateTaps,
    testing::Values(
        TapCase{"TwoTaps150Apart", {1000, 1150}, {false}},
        // The third tap comes after the question has shown long enough, but
        // within the interval of the second.
        TapCase{"ThreeTaps250Apart", {1000, 1250, 1500}, {false, false}},
        TapCase{"FourTaps250Apart", {1000, 1250, 1500, 1750}, {false, false, false}},
        TapCase{"ThreeTaps300Apart", {1000, 1300, 1600}, {false, false}},
        TapCase{"FourTaps300Apart", {1000, 1300, 1600, 1900}, {false, false, false}},
        // A deliberate tap after a pause longer than the interval answers,
        // even after a burst; a quick second tap after it does not again.
        TapCase{"ATapAfterAPause", {1000, 1000 + delay + 100}, {true}},
        TapCase{"ATapAfterABurstAndAPause", {1000, 1250, 1500, 1500 + burst + 50}, {false, false, true}},
        TapCase{"TwoTapsAfterAPause", {1000, 2000, 2300}, {true, false}}),
    [](const testing::TestParamInfo<TapCase>& info) { return info.param.name; });

TEST(PressGateKeys, ADelayOfItsOwnReplacesTheDefault) {
    PressGate gate;
    gate.shown(0, 800);
    EXPECT_FALSE(gate.isOpenAt(799));
    EXPECT_TRUE(gate.isOpenAt(800));
}

}  // namespace
}  // namespace kestrand::ui
