/*
 * Checks the rules behind the new block form as functions of the lists, the set of ticked ids, the
 * duration and the lock. The ticked ids may hold ids of deleted lists, so chosenListIDs filters
 * them against the current lists, and canStart and summaryText treat a stale id as no choice. The
 * fixture supplies four lists, one of them unnamed.
 */
#include "app/ui/blocks/logic/NewBlockLogic.h"

#include <gtest/gtest.h>

namespace kestrand {
namespace {

SiteList list(const char* name, bool builtIn = false) {
    SiteList l;
    l.id = Uuid::random();
    l.name = name;
    l.isBuiltIn = builtIn;
    return l;
}

const Calendar utc = Calendar::utc();
// A fixed instant and UTC keep the clock and the local zone out of the expected texts.
const Date now{800000000};

class NewBlockLogicTest : public ::testing::Test {
protected:
    // The test framework builds a new fixture for each test, so ids differ between tests and must
    // be reached through an index.
    std::vector<SiteList> lists{list("Social networks", true), list("Gambling", true), list(""), list("Focus")};
};

TEST_F(NewBlockLogicTest, ChosenIdsFollowTheListsAndDropStaleOnes) {
    const Uuid gone = Uuid::random();
    // A set sorts by id, and the ids are random, so its order means nothing. The result must
    // follow the lists: index 0, then index 3, with the unknown id dropped.
    const std::set<Uuid> chosen{lists[3].id, gone, lists[0].id};
    EXPECT_EQ(NewBlockLogic::chosenListIDs(lists, chosen), (std::vector<Uuid>{lists[0].id, lists[3].id}));
}

TEST_F(NewBlockLogicTest, OnlyStaleIdsCannotStart) {
    EXPECT_FALSE(NewBlockLogic::canStart(lists, {}));
    EXPECT_FALSE(NewBlockLogic::canStart(lists, {Uuid::random()}));
    EXPECT_TRUE(NewBlockLogic::canStart(lists, {lists[1].id}));
}

TEST_F(NewBlockLogicTest, SummaryText) {
    const auto twoHours = BlockDuration::timed(2, DurationUnit::hours);
    struct Case {
        const char* name;
        std::set<Uuid> chosen;
        BlockDuration duration;
        LockMode lock;
        const char* text;
    };
    // Up to two lists are named, joined by a comma in list order; three are counted instead. An
    // empty name is replaced by "Untitled list", and a lone stale id reads the same as no choice.
    // One minute is singular.
    const Case cases[] = {
        {"nothing chosen", {}, twoHours, LockMode::soft, "Choose at least one list"},
        {"only a deleted list", {Uuid::random()}, twoHours, LockMode::soft, "Choose at least one list"},
        {"one list", {lists[1].id}, twoHours, LockMode::soft, "Gambling \u00b7 2 hours \u00b7 Soft lock"},
        {"two lists in list order", {lists[3].id, lists[0].id}, BlockDuration::timed(1, DurationUnit::minutes),
         LockMode::hard, "Social networks, Focus \u00b7 1 minute \u00b7 Hard lock"},
        {"unnamed list", {lists[2].id}, BlockDuration::forever(), LockMode::soft,
         "Untitled list \u00b7 Forever \u00b7 Soft lock"},
        {"three lists are counted", {lists[0].id, lists[1].id, lists[2].id}, twoHours, LockMode::soft,
         "3 lists \u00b7 2 hours \u00b7 Soft lock"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NewBlockLogic::summaryText(lists, c.chosen, c.duration, c.lock, now, utc), c.text) << c.name;
    }
}

TEST_F(NewBlockLogicTest, HintFollowsTheDurationOnly) {
    // The hint receives no lock, so the forever text has to mention the hard lock in every case.
    EXPECT_EQ(NewBlockLogic::durationHint(BlockDuration::forever()), "Runs until you stop it. A hard lock never stops.");
    EXPECT_EQ(NewBlockLogic::durationHint(BlockDuration::timed(3, DurationUnit::days)), "Ends automatically.");
    EXPECT_EQ(NewBlockLogic::defaultDuration(), BlockDuration::timed(2, DurationUnit::hours));
}

}  // namespace
}  // namespace kestrand
