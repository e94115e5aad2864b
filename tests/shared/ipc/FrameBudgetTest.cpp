#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/ipc/FrameBudget.h"

namespace kestrand::ipc {
namespace {

using namespace std::chrono_literals;

constexpr uid_t root = 0;
constexpr uid_t person = 1000;
constexpr uid_t nobody = 65534;
constexpr uid_t other = 65533;
constexpr std::size_t large = FrameCodec::headerBytes + FrameCodec::maxPayloadBytes;
constexpr std::size_t small = 200;
constexpr std::size_t room = FrameBudgetLimits{}.ownRoomBytes;
// A pasted list of some 80,000 hosts.
constexpr std::size_t list = 1600 * 1024;

struct Fixture {
    explicit Fixture(FrameBudgetLimits limits = {})
        : budget(std::make_shared<FrameBudget>(limits, [this] { ++trims; })) {}

    // A claim, and how often its caller was woken since.
    struct Attempt {
        FrameClaim claim;
        std::shared_ptr<int> woken = std::make_shared<int>(0);
    };
    Attempt claim(uid_t account, std::size_t bytes) {
        Attempt attempt;
        attempt.claim = budget->claim(account, bytes, [woken = attempt.woken] { ++*woken; });
        return attempt;
    }

    std::shared_ptr<FrameBudget> budget;
    int trims = 0;
};

struct Held {
    uid_t account;
    std::size_t bytes;
};

// Small frames of `account` that fill its own room but for `left` bytes.
std::vector<Held> roomFilled(uid_t account, std::size_t left = small - 1) {
    std::vector<Held> held;
    const std::size_t piece = (std::size_t{1} << 20) - 1;
    std::size_t filled = 0;
    for (; filled + piece <= room - left; filled += piece) held.push_back({account, piece});
    if (filled < room - left) held.push_back({account, room - left - filled});
    return held;
}

// Two accounts that hold everything they can: both shared places for
// large frames and their whole own rooms.
std::vector<Held> twoAccountsHoldAll() {
    std::vector<Held> held{{nobody, large}, {other, large}};
    for (const uid_t account : {nobody, other}) {
        const auto filled = roomFilled(account, 0);
        held.insert(held.end(), filled.begin(), filled.end());
    }
    return held;
}

std::vector<Held> with(std::vector<Held> held, const std::vector<Held>& more) {
    held.insert(held.end(), more.begin(), more.end());
    return held;
}

TEST(FrameBudget, EachFrameWaitsOrGoesByWhatItsAccountHoldsAndTheSharedPlaces) {
    FrameBudgetLimits filter;
    filter.largeFramesAtOnce = 0;
    const struct {
        const char* name;
        FrameBudgetLimits limits;
        std::vector<Held> held;
        Held next;
        bool goes;
    } cases[] = {
        {"the first large frame", {}, {}, {nobody, large}, true},
        {"a second large frame of the same account", {}, {{nobody, large}}, {nobody, large}, false},
        {"a small frame beside the account's large one", {}, {{nobody, large}}, {nobody, small}, true},
        {"small frames past the room beside a large one", {}, with({{nobody, large}}, roomFilled(nobody)),
         {nobody, small}, false},
        {"small frames alone up to the room", {}, roomFilled(nobody, small), {nobody, small}, true},
        {"small frames alone past the room", {}, roomFilled(nobody), {nobody, small}, false},
        {"the largest small frame alone", {}, {}, {nobody, room}, true},
        {"one byte more is a large frame", {}, {{nobody, large}, {other, large}}, {person, room + 1}, false},
        {"another account's large frame", {}, {{nobody, large}}, {person, large}, true},
        {"a third account's large frame past the shared places", {}, {{nobody, large}, {other, large}},
         {person, large}, false},
        {"a third account's hello while two hold all they can", {}, twoAccountsHoldAll(), {person, small}, true},
        {"a third account's pasted list while two hold all they can", {}, twoAccountsHoldAll(), {person, list}, true},
        {"the account's own small frames still go once another's are full", {},
         with(roomFilled(nobody, 0), {{person, room - small}}), {person, small}, true},
        {"root's large frame past the shared places", {}, twoAccountsHoldAll(), {root, large}, true},
        {"root's small frame while others hold all", {}, twoAccountsHoldAll(), {root, small}, true},
        {"root's second large frame", {}, {{root, large}}, {root, large}, false},
        {"on the filter, root's large frame", filter, {}, {root, large}, true},
        {"on the filter, another account's subscription", filter, roomFilled(nobody, 0), {person, small}, true},
    };
    for (const auto& c : cases) {
        Fixture fixture(c.limits);
        std::vector<Fixture::Attempt> held;
        for (const auto& h : c.held) {
            held.push_back(fixture.claim(h.account, h.bytes));
            ASSERT_TRUE(held.back().claim.holds()) << c.name;
        }
        auto next = fixture.claim(c.next.account, c.next.bytes);
        EXPECT_EQ(next.claim.holds(), c.goes) << c.name;
        EXPECT_EQ(fixture.budget->waiting(), c.goes ? 0u : 1u) << c.name;
        if (c.goes) continue;
        // Once everything before it is given back, the waiting frame is
        // woken (once) and goes.
        held.clear();
        EXPECT_EQ(*next.woken, 1) << c.name;
        EXPECT_TRUE(fixture.claim(c.next.account, c.next.bytes).claim.holds()) << c.name;
    }
}

TEST(FrameBudget, AWaitingFrameIsWokenByWhatGivesItRoomAndOnlyThen) {
    const struct {
        const char* name;
        std::vector<Held> held;
        Held waits;
        // The held frame given back, by its place in `held`.
        std::size_t givenBack;
        bool woken;
    } cases[] = {
        {"own room, by the account's own small frame", roomFilled(nobody, 0), {nobody, small}, 0, true},
        {"own room, not by another account's small frame", with(roomFilled(nobody, 0), {{person, small}}),
         {nobody, small}, roomFilled(nobody, 0).size(), false},
        {"own room, not by the account's large frame", with({{nobody, large}}, roomFilled(nobody, 0)),
         {nobody, small}, 0, false},
        {"a shared place, by another account's large frame", {{other, large}, {nobody, large}}, {person, large}, 1,
         true},
        {"a shared place, not by root's large frame", {{other, large}, {nobody, large}, {root, large}},
         {person, large}, 2, false},
        {"the account's second large frame, by its first", {{nobody, large}}, {nobody, large}, 0, true},
    };
    for (const auto& c : cases) {
        Fixture fixture;
        std::vector<Fixture::Attempt> held;
        for (const auto& h : c.held) {
            held.push_back(fixture.claim(h.account, h.bytes));
            ASSERT_TRUE(held.back().claim.holds()) << c.name;
        }
        auto waiting = fixture.claim(c.waits.account, c.waits.bytes);
        ASSERT_FALSE(waiting.claim.holds()) << c.name;
        held[c.givenBack].claim.release();
        EXPECT_EQ(*waiting.woken, c.woken ? 1 : 0) << c.name;
        EXPECT_EQ(fixture.budget->waiting(), c.woken ? 0u : 1u) << c.name;
        EXPECT_EQ(fixture.claim(c.waits.account, c.waits.bytes).claim.holds(), c.woken) << c.name;
    }
}

TEST(FrameBudget, BytesGoBackWithTheClaimAndTheLastLargeFrameHandsMemoryBack) {
    Fixture fixture;
    {
        auto first = fixture.claim(nobody, large);
        auto second = fixture.claim(person, large);
        auto little = fixture.claim(person, small);
        EXPECT_EQ(fixture.budget->heldBy(person), large + small);
        EXPECT_EQ(fixture.budget->heldByAll(), 2 * large + small);
        // Moved, the claim is held once and given back once.
        FrameClaim moved = std::move(first.claim);
        EXPECT_FALSE(first.claim.holds());
        moved.release();
        moved.release();
        EXPECT_EQ(fixture.budget->heldBy(nobody), 0u);
        // One large frame is still held.
        EXPECT_EQ(fixture.trims, 0);
    }
    EXPECT_EQ(fixture.budget->heldByAll(), 0u);
    EXPECT_EQ(fixture.trims, 1);
    // A pasted list is worth handing back too; a ping never (it must stay
    // cheap).
    fixture.claim(person, list);
    EXPECT_EQ(fixture.trims, 2);
    fixture.claim(nobody, small);
    EXPECT_EQ(fixture.trims, 2);
}

TEST(FrameBudget, OnlyRootSendsTheFilterLargeFrames) {
    FrameBudgetLimits service;
    FrameBudgetLimits filter;
    filter.largeFramesAtOnce = 0;
    const struct {
        const char* name;
        const FrameBudgetLimits& limits;
        uid_t account;
        std::size_t payload;
    } cases[] = {
        {"root on the service", service, root, FrameCodec::maxPayloadBytes},
        {"another account on the service", service, person, FrameCodec::maxPayloadBytes},
        {"root on the filter", filter, root, FrameCodec::maxPayloadBytes},
        {"another account on the filter", filter, person, room - FrameCodec::headerBytes},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.limits.payloadLimit(c.account), c.payload) << c.name;
        // The largest frame it may send is never left waiting for good.
        Fixture fixture(c.limits);
        EXPECT_TRUE(fixture.claim(c.account, FrameCodec::headerBytes + c.payload).claim.holds()) << c.name;
    }
}

TEST(FrameBudget, AFrameFallsBelowTheFloorOnceWhatCameDoesNotPayForTheTimeAfterItsFirstSecond) {
    const auto since = std::chrono::steady_clock::time_point{} + 100s;
    FrameBudgetLimits noFloor;
    noFloor.floorBytesPerSecond = 0;
    const struct {
        const char* name;
        FrameBudgetLimits limits;
        uid_t account;
        std::size_t received;
        std::optional<std::chrono::steady_clock::duration> after;
    } cases[] = {
        {"nothing but the length", {}, nobody, 4, 1s + 61us},
        {"64 KiB", {}, nobody, 64 * 1024, 2s},
        {"one byte a second for ten seconds", {}, nobody, 10, 1s + 152us},
        {"1 MiB", {}, person, 1 << 20, 17s},
        {"root's frames", {}, root, 4, std::nullopt},
        {"no floor", noFloor, nobody, 4, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto deadline = c.limits.floorDeadline(c.account, since, c.received);
        ASSERT_EQ(deadline.has_value(), c.after.has_value()) << c.name;
        if (c.after) {
            EXPECT_EQ(*deadline - since, *c.after) << c.name;
        }
    }
}

}  // namespace
}  // namespace kestrand::ipc
