#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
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

    // A claim, or the wait for one: how often its caller was woken since,
    // and the claim it was handed then.
    struct Attempt {
        FrameClaim claim;
        std::shared_ptr<int> woken = std::make_shared<int>(0);
        std::shared_ptr<FrameClaim> handed = std::make_shared<FrameClaim>();
        bool holds() const { return claim.holds() || handed->holds(); }
    };
    Attempt claim(uid_t account, std::size_t bytes) {
        Attempt attempt;
        attempt.claim = budget->claim(account, bytes, [woken = attempt.woken, handed = attempt.handed](FrameClaim c) {
            ++*woken;
            *handed = std::move(c);
        });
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
        // woken (once) and handed its claim.
        held.clear();
        EXPECT_EQ(*next.woken, 1) << c.name;
        EXPECT_TRUE(next.handed->holds()) << c.name;
        EXPECT_EQ(next.handed->bytes(), c.next.bytes) << c.name;
        EXPECT_EQ(fixture.budget->heldByAll(), c.next.bytes) << c.name;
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
        const std::size_t heldBefore = fixture.budget->heldBy(c.waits.account);
        held[c.givenBack].claim.release();
        EXPECT_EQ(*waiting.woken, c.woken ? 1 : 0) << c.name;
        EXPECT_EQ(fixture.budget->waiting(), c.woken ? 0u : 1u) << c.name;
        EXPECT_EQ(waiting.handed->holds(), c.woken) << c.name;
        if (c.woken) {
            const std::size_t givenBack = c.held[c.givenBack].account == c.waits.account ? c.held[c.givenBack].bytes : 0;
            EXPECT_EQ(fixture.budget->heldBy(c.waits.account), heldBefore - givenBack + c.waits.bytes) << c.name;
        }
    }
}

// Accounts whose connections wait for the shared places in numbers; each
// place is given back (its frame read, or held too long) oldest first.
TEST(FrameBudget, AFreedSharedPlaceGoesToTheAccountThatHasWaitedLongestForOne) {
    constexpr uid_t a = 2001;
    constexpr uid_t b = 2002;
    constexpr uid_t c = person;
    struct Frame {
        uid_t account;
        // Its connection closed while it waited: it drops the claim it is
        // handed.
        bool gone = false;
    };
    const struct {
        const char* name;
        // Frames that hold places first, then frames that wait, in order.
        std::vector<uid_t> holders;
        std::vector<Frame> waiting;
        // The waiting frames that take a place, by their place in
        // `waiting`, in the order they take it.
        std::vector<std::size_t> taken;
    } cases[] = {
        {"one frame of a third account before the second frame of two busy ones",
         {a, b},
         {{a}, {a}, {a}, {b}, {b}, {b}, {c}},
         {6, 0, 3, 1, 4, 2, 5}},
        {"an account that gives a place back goes behind one that came after its frames",
         {a, b},
         {{a}, {a}, {c}},
         {2, 0, 1}},
        {"an account's frames alone go in arrival order", {a}, {{a}, {a}, {a}}, {0, 1, 2}},
        {"a place handed to a frame that is gone goes to the next in turn",
         {a, b},
         {{c, true}, {a}, {b}},
         {1, 2}},
    };
    for (const auto& cs : cases) {
        Fixture fixture;
        std::deque<std::shared_ptr<FrameClaim>> held;
        for (const uid_t account : cs.holders) {
            held.push_back(std::make_shared<FrameClaim>(fixture.claim(account, large).claim));
            ASSERT_TRUE(held.back()->holds()) << cs.name;
        }
        std::vector<Fixture::Attempt> waiting;
        for (const auto& frame : cs.waiting) {
            if (frame.gone) {
                Fixture::Attempt attempt;
                attempt.claim = fixture.budget->claim(frame.account, large, [woken = attempt.woken](FrameClaim) {
                    ++*woken;
                });
                waiting.push_back(std::move(attempt));
            } else {
                waiting.push_back(fixture.claim(frame.account, large));
            }
            ASSERT_FALSE(waiting.back().holds()) << cs.name;
        }
        std::vector<std::size_t> taken;
        while (!held.empty()) {
            held.front()->release();
            held.pop_front();
            for (std::size_t i = 0; i < waiting.size(); ++i) {
                if (!waiting[i].handed->holds() || std::find(taken.begin(), taken.end(), i) != taken.end()) continue;
                taken.push_back(i);
                held.push_back(waiting[i].handed);
            }
        }
        EXPECT_EQ(taken, cs.taken) << cs.name;
        for (std::size_t i = 0; i < waiting.size(); ++i) EXPECT_EQ(*waiting[i].woken, 1) << cs.name << ", frame " << i;
        EXPECT_EQ(fixture.budget->waiting(), 0u) << cs.name;
        EXPECT_EQ(fixture.budget->heldByAll(), 0u) << cs.name;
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

// What waits to go out is counted per account: a frame is taken while less
// than the limit waits for its account (so one larger than the limit still
// goes out), refused once the limit or more waits, whatever other accounts
// queue; and the last large frame written or dropped hands memory back.
TEST(FrameBudget, FramesGoingOutAreBoundPerAccount) {
    Fixture fixture;
    constexpr std::size_t limit = std::size_t{4} << 20;
    constexpr std::size_t answer = std::size_t{3} << 20;
    EXPECT_TRUE(fixture.budget->queueOut(nobody, answer, limit));
    EXPECT_TRUE(fixture.budget->queueOut(nobody, answer, limit));
    EXPECT_FALSE(fixture.budget->queueOut(nobody, small, limit));
    EXPECT_EQ(fixture.budget->queuedOutFor(nobody), 2 * answer);
    // Another account's frames wait for nothing of nobody's.
    EXPECT_TRUE(fixture.budget->queueOut(person, large, limit));
    EXPECT_TRUE(fixture.budget->queueOut(root, small, limit));
    EXPECT_EQ(fixture.budget->queuedOutFor(person), large);
    // Incoming frames are counted apart.
    EXPECT_EQ(fixture.budget->heldByAll(), 0u);
    fixture.budget->sentOut(nobody, answer);
    fixture.budget->sentOut(person, large);
    fixture.budget->sentOut(root, small);
    // Room again once what waits is under the limit.
    EXPECT_TRUE(fixture.budget->queueOut(nobody, small, limit));
    fixture.budget->sentOut(nobody, answer);
    fixture.budget->sentOut(nobody, small);
    for (const uid_t account : {root, person, nobody}) EXPECT_EQ(fixture.budget->queuedOutFor(account), 0u);
    // A large incoming frame still hands memory back when it goes, whatever
    // goes out meanwhile.
    {
        auto in = fixture.claim(person, list);
        EXPECT_TRUE(fixture.budget->queueOut(nobody, list, limit));
        EXPECT_EQ(fixture.trims, 0);
    }
    EXPECT_EQ(fixture.trims, 1);
    fixture.budget->sentOut(nobody, list);
    EXPECT_EQ(fixture.trims, 1);
    EXPECT_EQ(fixture.budget->queuedOutFor(nobody), 0u);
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

TEST(FrameBudget, AFrameFallsBelowTheFloorOnceWhatCameDoesNotPayForTheTimeAfterItsFirstSecondOrIsHeldTooLong) {
    const auto since = std::chrono::steady_clock::time_point{} + 100s;
    FrameBudgetLimits noFloor;
    noFloor.floorBytesPerSecond = 0;
    FrameBudgetLimits shortHold;
    shortHold.longestHold = 5s;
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
        // Early bytes pay for time at the floor, but no frame keeps its
        // room (a shared place, for a large one) past the longest hold.
        {"all but the last byte of the largest frame", {}, nobody, large - 1, 30s},
        {"16 MiB at once, under the longest hold", {}, nobody, room, 30s},
        {"1 MiB, under a shorter longest hold", shortHold, person, 1 << 20, 5s},
        {"nothing but the length, under a shorter longest hold", shortHold, nobody, 4, 1s + 61us},
        {"root's frames", {}, root, 4, std::nullopt},
        {"root's largest frame all but its last byte", {}, root, large - 1, std::nullopt},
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
