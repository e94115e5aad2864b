/*
 * Pins the exact English wording that BlocksLogic returns for a running count, an out-of-reach
 * summary and the question asked before a block is ended. Counts or a Block go in and text comes
 * out, so each expectation is a literal string comparison.
 */
#include "app/ui/blocks/logic/BlocksLogic.h"

#include <gtest/gtest.h>

#include "app/ui/blocks/logic/BlockCardLogic.h"

namespace kestrand {
namespace {

TEST(BlocksLogicTest, RunningTitleCountsBlocks) {
    EXPECT_EQ(BlocksLogic::runningTitle(1), "1 block running");
    EXPECT_EQ(BlocksLogic::runningTitle(2), "2 blocks running");
    EXPECT_EQ(BlocksLogic::runningTitle(0), "0 blocks running");
}

TEST(BlocksLogicTest, ReachSummary) {
    struct Case {
        const char* name;
        std::int64_t sites;
        std::int64_t apps;
        const char* text;
    };
    // The singular belongs to exactly 1, so zero is plural. The app part drops out at zero, but
    // the website part stays: (0, 2) still opens with "0 websites and". The verb is singular for
    // (1, 0) alone, since (1, 1) joins two things and takes "are".
    const Case cases[] = {
        {"one website", 1, 0, "1 website is out of reach right now."},
        {"three websites", 3, 0, "3 websites are out of reach right now."},
        {"nothing", 0, 0, "0 websites are out of reach right now."},
        {"one of each", 1, 1, "1 website and 1 app are out of reach right now."},
        {"sites and apps", 12, 3, "12 websites and 3 apps are out of reach right now."},
        {"apps only", 0, 2, "0 websites and 2 apps are out of reach right now."},
    };
    for (const auto& c : cases) EXPECT_EQ(BlocksLogic::reachSummary(c.sites, c.apps), c.text) << c.name;
}

TEST(BlocksLogicTest, EndEarlyQuestionNamesTheBlock) {
    Block block;
    block.name = "Evening quiet 2";
    const auto q = BlocksLogic::endEarlyConfirmation(block);
    EXPECT_EQ(q.title, "End \u201cEvening quiet 2\u201d?");
    EXPECT_EQ(q.message, "The websites of this block come back at once.");
    EXPECT_EQ(q.confirmTitle, "End block");
    EXPECT_EQ(q.cancelTitle, "Keep blocking");
}

}  // namespace
}  // namespace kestrand
