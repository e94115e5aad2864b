/*
 * Checks the rules for the whole set of lists: which one is selected, which may be deleted and
 * what the question says, and which running block locks a list. The functions are static and take
 * all they need as arguments, the current time included, so the results do not depend on the real
 * clock.
 */
#include "app/ui/lists/logic/ListsLogic.h"

#include <gtest/gtest.h>

#include "ListsFixtures.h"

namespace kestrand {
namespace {

using fixture::app;
using fixture::builtInList;
using fixture::ownList;

TEST(ListsLogicTest, SelectionFallsBackToTheFirstList) {
    const std::vector<SiteList> lists{builtInList("Social networks"), ownList("Focus")};
    EXPECT_EQ(ListsLogic::selectedIndex(lists, lists[1].id), 1u);
    // An unknown id falls back to index 0, and the repaired selection names the same first list.
    // Only an empty set of lists leaves no selection.
    EXPECT_EQ(ListsLogic::selectedIndex(lists, Uuid::random()), 0u);
    EXPECT_EQ(ListsLogic::repairedSelection(lists, lists[1].id), lists[1].id);
    EXPECT_EQ(ListsLogic::repairedSelection(lists, Uuid::random()), lists[0].id);
    EXPECT_EQ(ListsLogic::repairedSelection({}, lists[0].id), std::nullopt);
}

TEST(ListsLogicTest, DeleteRules) {
    EXPECT_TRUE(ListsLogic::canDelete(ownList("Focus"), false));
    EXPECT_FALSE(ListsLogic::canDelete(ownList("Focus"), true));
    EXPECT_FALSE(ListsLogic::canDelete(builtInList("Gambling"), false));

    // The stored name is empty; the question puts "Untitled list" in its place.
    const auto q = ListsLogic::deleteConfirmation(ownList(""));
    EXPECT_EQ(q.title, "Delete \u201cUntitled list\u201d?");
    EXPECT_EQ(q.message, "Kestrand takes away the list and the websites in it. You cannot undo this.");
    EXPECT_EQ(q.confirmTitle, "Delete list");
    EXPECT_EQ(q.cancelTitle, "Keep list");
    EXPECT_EQ(ListsLogic::deleteConfirmation(ownList("News")).title, "Delete \u201cNews\u201d?");
}

TEST(ListsLogicTest, DeletingKeepsTheOthersInOrder) {
    const std::vector<SiteList> lists{builtInList("S"), ownList("A"), ownList("B"), ownList("C")};
    const auto kept = ListsLogic::withoutList(lists, lists[2].id);
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept[0].id, lists[0].id);
    EXPECT_EQ(kept[1].id, lists[1].id);
    EXPECT_EQ(kept[2].id, lists[3].id);
    // An id that is not in the lists removes nothing, and the result equals the input.
    EXPECT_EQ(ListsLogic::withoutList(lists, Uuid::random()), lists);
}

}  // namespace
}  // namespace kestrand

namespace kestrand {
namespace {

TEST(ListsLogicTest, RunningBlockLocksItsLists) {
    const Uuid listA = Uuid::random();
    const Uuid listB = Uuid::random();
    const Date now{1000000};
    auto make = [&](const char* name, BlockDuration duration, std::vector<Uuid> lists) {
        Block b;
        b.id = Uuid::random();
        b.name = name;
        // Each block began 600 seconds before now. The five-minute one therefore ended 300 seconds
        // ago, and the twenty-minute one has 600 seconds left.
        b.start = now.adding(-600);
        b.duration = duration;
        b.listIDs = std::move(lists);
        return b;
    };
    const std::vector<Block> blocks{
        make("ended", BlockDuration::timed(5, DurationUnit::minutes), {listA}),
        make("holding", BlockDuration::until(now.adding(3600)), {listA, listB}),
        make("focus", BlockDuration::timed(20, DurationUnit::minutes), {listA}),
        make("always", BlockDuration::forever(), {listB}),
    };
    // Two blocks for list A come before "focus" and are passed over: one is over, the other is of
    // the "until" kind.
    EXPECT_EQ(ListsLogic::runningBlock(blocks, listA, now)->name, "focus");
    EXPECT_EQ(ListsLogic::runningBlock(blocks, listB, now)->name, "always");  // until never counts
    // "holding" would still run for 3000 seconds at this moment, so the empty result also shows
    // that it is skipped and that a block's last instant no longer counts as running.
    EXPECT_EQ(ListsLogic::runningBlock(blocks, listA, now.adding(600)), std::nullopt);  // focus ends exactly then
    EXPECT_EQ(ListsLogic::runningBlock(blocks, Uuid::random(), now), std::nullopt);
}

}  // namespace
}  // namespace kestrand
