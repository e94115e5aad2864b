#include "daemon/TurnQueue.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace kestrand {
namespace {

struct Pushed {
    TurnQueue::Account account;
    int count;
};

struct TurnCase {
    std::string name;
    std::vector<Pushed> pushed;  // in this order, each account's commands at once
    TurnQueue::Account watched;  // the account whose first command is looked for
    std::size_t within;          // it runs among the first `within` commands
};

void PrintTo(const TurnCase& c, std::ostream* out) { *out << c.name; }

class TurnQueueTest : public ::testing::TestWithParam<TurnCase> {};

TEST_P(TurnQueueTest, AnAccountWaitsAtMostOneCommandOfEveryOtherAccount) {
    const TurnCase& c = GetParam();
    TurnQueue queue;
    std::vector<TurnQueue::Account> ran;
    std::size_t total = 0;
    for (const auto& pushed : c.pushed) {
        for (int i = 0; i < pushed.count; ++i) {
            queue.push(pushed.account, [&ran, account = pushed.account] { ran.push_back(account); });
        }
        total += static_cast<std::size_t>(pushed.count);
    }
    EXPECT_EQ(queue.size(), total);
    while (auto turn = queue.take()) turn->work();
    ASSERT_EQ(ran.size(), total);
    EXPECT_TRUE(queue.empty());
    std::size_t first = ran.size();
    for (std::size_t i = 0; i < ran.size(); ++i) {
        if (ran[i] == c.watched) {
            first = i;
            break;
        }
    }
    EXPECT_LT(first, c.within);
}

INSTANTIATE_TEST_SUITE_P(
    Turns, TurnQueueTest,
    ::testing::Values(TurnCase{"LastOfThree", {{65534, 1000}, {65533, 1000}, {1000, 1}}, 1000, 3},
                      TurnCase{"LastOfTwoAfterRoot", {{0, 500}, {65534, 500}, {1000, 1}}, 1000, 3},
                      TurnCase{"SecondBehindAFlood", {{65534, 5000}, {1000, 1}}, 1000, 2},
                      TurnCase{"AloneRunsFirst", {{1000, 3}}, 1000, 1}),
    [](const auto& info) { return info.param.name; });

TEST(TurnQueueOrderTest, EachAccountsCommandsRunInTheirOrderAndAccountsTakeTurns) {
    TurnQueue queue;
    std::vector<std::string> ran;
    for (const char* name : {"a1", "a2", "a3"}) queue.push(1, [&ran, name] { ran.emplace_back(name); });
    for (const char* name : {"b1", "b2"}) queue.push(2, [&ran, name] { ran.emplace_back(name); });
    queue.push(3, [&ran] { ran.push_back("c1"); });
    // Taking one puts its account at the back; one that comes back after
    // its line emptied waits behind those still waiting.
    for (int i = 0; i < 3; ++i) queue.take()->work();
    queue.push(3, [&ran] { ran.push_back("c2"); });
    queue.push(4, [&ran] { ran.push_back("d1"); });
    while (auto turn = queue.take()) turn->work();
    const std::vector<std::string> expected{"a1", "b1", "c1", "a2", "b2", "c2", "d1", "a3"};
    EXPECT_EQ(ran, expected);
    EXPECT_FALSE(queue.take().has_value());
}

struct RoomCase {
    std::string name;
    std::size_t places;
    std::vector<Pushed> pushed;  // in this order, each account's commands at once
    TurnQueue::Account asking;   // the account that asks for room after them
    bool waits;                  // whether its line is full, so it must wait
    std::size_t wokenBy;         // the take (counted from 1) that hands its wake out; 0: none
};

void PrintTo(const RoomCase& c, std::ostream* out) { *out << c.name; }

class TurnQueueRoomTest : public ::testing::TestWithParam<RoomCase> {};

TEST_P(TurnQueueRoomTest, AnAccountWaitsOnlyForItsOwnFullLineAndIsWokenOnceItHasRoom) {
    const RoomCase& c = GetParam();
    TurnQueue queue(c.places);
    for (const auto& pushed : c.pushed) {
        for (int i = 0; i < pushed.count; ++i) queue.push(pushed.account, [] {});
    }
    int wakes = 0;
    EXPECT_EQ(queue.waitForRoom(c.asking, [&wakes] { ++wakes; }), c.waits);
    std::size_t wokenBy = 0;
    for (std::size_t taken = 1; auto turn = queue.take(); ++taken) {
        if (!turn->woken.empty() && wokenBy == 0) wokenBy = taken;
        for (auto& wake : turn->woken) wake();
    }
    EXPECT_EQ(wokenBy, c.wokenBy);
    EXPECT_EQ(wakes, c.waits ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Room, TurnQueueRoomTest,
    ::testing::Values(
        RoomCase{"TheAppsFewCommandsNeverWait", TurnQueue::standardPlaces, {{1000, 3}}, 1000, false, 0},
        RoomCase{"BelowItsPlacesHasRoom", 4, {{1, 3}}, 1, false, 0},
        RoomCase{"FullWaitsForItsFirstTake", 4, {{1, 4}}, 1, true, 1},
        // Several connections of one account each queue one past the
        // places: the wake waits until the line is below them again.
        RoomCase{"PastItsPlacesWaitsUntilBelowThem", 4, {{1, 6}}, 1, true, 3},
        RoomCase{"AnothersFloodLeavesRoom", 4, {{2, 10}, {1, 3}}, 1, false, 0},
        // Takes alternate 2, 1, 2, 1, 2, 1, then 2 alone: its tenth take
        // leaves it three.
        RoomCase{"AFloodWaitsForItsOwnLine", 4, {{2, 10}, {1, 3}}, 2, true, 10},
        RoomCase{"RootIsCountedLikeAnyAccount", 4, {{0, 4}, {1000, 1}}, 0, true, 1},
        RoomCase{"RootsFullLineLeavesOthersRoom", 4, {{0, 4}, {1000, 1}}, 1000, false, 0},
        RoomCase{"TheStandardPlacesBoundAFlood", TurnQueue::standardPlaces, {{65534, 64}}, 65534, true, 1}),
    [](const auto& info) { return info.param.name; });

TEST(TurnQueueDrainTest, DrainingHandsOutEveryCommandAndWakeAndLeavesItEmpty) {
    TurnQueue queue(2);
    int ran = 0;
    for (const TurnQueue::Account account : {0u, 1000u, 65534u, 65534u, 65534u}) queue.push(account, [&ran] { ++ran; });
    int wakes = 0;
    ASSERT_TRUE(queue.waitForRoom(65534, [&wakes] { ++wakes; }));
    ASSERT_FALSE(queue.waitForRoom(1000, [&wakes] { ++wakes; }));
    TurnQueue::Drained drained = queue.drain();
    EXPECT_EQ(drained.works.size(), 5u);
    ASSERT_EQ(drained.woken.size(), 1u);
    drained.woken.front()();
    EXPECT_EQ(wakes, 1);
    EXPECT_TRUE(queue.empty());
    EXPECT_EQ(queue.size(), 0u);
    EXPECT_EQ(queue.waiting(65534), 0u);
    EXPECT_FALSE(queue.take().has_value());
    // The drained commands are the caller's to drop; none ran.
    EXPECT_EQ(ran, 0);
    // A wake handed out once is not handed out again.
    queue.push(65534, [] {});
    EXPECT_TRUE(queue.take()->woken.empty());
}

}  // namespace
}  // namespace kestrand
