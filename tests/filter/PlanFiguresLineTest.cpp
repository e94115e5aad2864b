/*
 * Checks how PlanFiguresLine thins out repeated figures: it writes changed ones at once if its
 * window has passed, and otherwise holds the latest until due or flush hands them out. Time is
 * passed in with each call, so the tests need no waiting and steps must be in time order.
 */
#include "filter/PlanFiguresLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrand {
namespace {

using namespace std::chrono_literals;

const MonotonicTime start{std::chrono::hours(1)};

// A plan taken at `at` (ms after start) with `hosts` hosts, or a look at
// `at` for figures that are due (hosts < 0).
struct Step {
    int at;
    int hosts;
};

// The hosts of each line written, in order, over the steps and a flush at
// the end; a window of 5 s.
std::vector<std::size_t> linesOf(const std::vector<Step>& steps) {
    PlanFiguresLine line(5000ms);
    std::vector<std::size_t> written;
    // Offer, due and flush each return figures only when a line is to be written, so all three go
    // through this one collector.
    const auto note = [&](const std::optional<PlanFigures>& figures) {
        if (figures) written.push_back(figures->hosts);
    };
    for (const Step& step : steps) {
        const MonotonicTime now = start + std::chrono::milliseconds(step.at);
        if (step.hosts < 0) {
            note(line.due(now));
        } else {
            note(line.offer(PlanFigures{1, 0, static_cast<std::size_t>(step.hosts)}, now));
        }
    }
    // Lies after the last step of each case and brings out figures still held.
    note(line.flush(start + 1h));
    return written;
}

TEST(PlanFiguresLine, WritesChangedFiguresAtMostOnceAWindowAndAlwaysTheLastOnes) {
    struct Case {
        std::string name;
        std::vector<Step> steps;
        std::vector<std::size_t> lines;
    };
    // In the flood case 1 is written at 0 ms and the figures held at 3 ms are 2, written at 5000.
    // The next window ends holding 1, written at 10000, and the 2 offered at 10001 waits for the
    // flush. Going back to the last written figures drops what was held.
    const std::vector<Case> cases{
        {"the first figures at once", {{0, 3}}, {3}},
        {"the same figures again and again: one line", {{0, 3}, {1, 3}, {2, 3}, {6000, 3}, {20000, 3}}, {3}},
        {"changed after the window: at once", {{0, 3}, {5000, 4}}, {3, 4}},
        {"changed within the window: the latest when it ends",
         {{0, 3}, {100, 4}, {200, 5}, {4999, -1}, {5000, -1}, {5001, 6}},
         {3, 5, 6}},
        {"back to the last line's within the window: nothing", {{0, 3}, {100, 4}, {200, 3}, {5000, -1}}, {3}},
        {"held figures are due from the window's end, not before", {{0, 3}, {100, 4}, {4999, -1}}, {3, 4}},
        {"a flood of alternating figures: one line a window",
         {{0, 1}, {1, 2}, {2, 1}, {3, 2}, {5000, -1}, {5001, 1}, {5002, 2}, {5003, 1}, {10000, -1}, {10001, 2}},
         {1, 2, 1, 2}},
    };
    for (const Case& c : cases) EXPECT_EQ(linesOf(c.steps), c.lines) << c.name;
}

TEST(PlanFiguresLine, HeldFiguresAreDueOneWindowAfterTheLastLine) {
    PlanFiguresLine line(5000ms);
    EXPECT_EQ(line.dueAt(), std::nullopt);
    ASSERT_TRUE(line.offer(PlanFigures{1, 2, 3}, start));
    EXPECT_EQ(line.dueAt(), std::nullopt);
    EXPECT_FALSE(line.offer(PlanFigures{1, 2, 4}, start + 1s));
    // The window counts from the line written at start, not from the offer one second later, so
    // this is 5 s and not 6 s.
    EXPECT_EQ(line.dueAt(), start + 5s);
    EXPECT_EQ(line.due(start + 5s), (PlanFigures{1, 2, 4}));
    EXPECT_EQ(line.dueAt(), std::nullopt);
}

}  // namespace
}  // namespace kestrand
