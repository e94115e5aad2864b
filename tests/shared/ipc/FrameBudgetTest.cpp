#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ipc/FrameBudget.h"

namespace kestrand::ipc {
namespace {

constexpr uid_t root = 0;
constexpr uid_t person = 1000;
constexpr uid_t nobody = 65534;
constexpr uid_t other = 1001;
constexpr std::size_t large = FrameCodec::headerBytes + FrameCodec::maxPayloadBytes;
constexpr std::size_t small = 200;

struct Fixture {
    explicit Fixture(FrameBudgetLimits limits = {})
        : budget(std::make_shared<FrameBudget>(limits, [this] { ++trims; })) {}

    // A claim, and whether its caller was woken since.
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

// Nobody's large frame and small ones that fill its room to the byte
// but for less than `small`.
std::vector<Held> smallRoomFilled() {
    std::vector<Held> held{{nobody, large}};
    const std::size_t piece = (std::size_t{1} << 20) - 1;
    const std::size_t room = FrameBudgetLimits{}.smallRoomBytes;
    for (std::size_t filled = 0; filled + piece <= room; filled += piece) held.push_back({nobody, piece});
    return held;
}

TEST(FrameBudget, EachFrameWaitsOrGoesByItsAccountsAndEveryonesHeldBytes) {
    const struct {
        const char* name;
        std::vector<Held> held;
        Held next;
        bool goes;
    } cases[] = {
        {"the first large frame", {}, {nobody, large}, true},
        {"a second large frame of the same account", {{nobody, large}}, {nobody, large}, false},
        {"a small frame beside the account's large one", {{nobody, large}}, {nobody, small}, true},
        {"small frames past the account's room", smallRoomFilled(), {nobody, small}, false},
        {"another account's large frame", {{nobody, large}}, {person, large}, true},
        {"a third account's large frame past those at once", {{nobody, large}, {other, large}}, {person, large}, false},
        {"a third account's small frame", {{nobody, large}, {other, large}}, {person, small}, true},
        {"root's large frame past those at once", {{nobody, large}, {other, large}}, {root, large}, true},
        {"root's second large frame", {{root, large}}, {root, large}, false},
        {"a large frame past every limit with nothing held", {}, {nobody, 10 * large}, true},
    };
    for (const auto& c : cases) {
        Fixture fixture;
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
        // woken and goes.
        held.clear();
        EXPECT_EQ(*next.woken, 1) << c.name;
        EXPECT_TRUE(fixture.claim(c.next.account, c.next.bytes).claim.holds()) << c.name;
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
    // Small frames alone never hand memory back (a ping must stay cheap).
    fixture.claim(nobody, small);
    EXPECT_EQ(fixture.trims, 1);
}

TEST(FrameBudget, FewerLargeFramesAtOnceKeepTheRestForRoot) {
    FrameBudgetLimits limits;
    limits.largeFramesAtOnce = 1;
    Fixture fixture(limits);
    auto first = fixture.claim(nobody, large);
    EXPECT_FALSE(fixture.claim(person, large).claim.holds());
    EXPECT_TRUE(fixture.claim(person, small).claim.holds());
    EXPECT_TRUE(fixture.claim(root, large).claim.holds());
}

}  // namespace
}  // namespace kestrand::ipc
