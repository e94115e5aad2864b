#pragma once
// How many bytes of incoming frames a server holds for each account: a
// frame's bytes are claimed once its length is read and given back when it
// has been read, parsed and handled (for a call, when it is answered). A
// frame that does not fit waits, unread, in the kernel's socket buffer and
// the peer's, until room comes; its connection reads nothing meanwhile.
//
// Every account has a room of its own for small frames (its hello, its
// calls, a pasted list), which no other account can take: whatever other
// accounts hold, an account is welcomed and answered as long as its own
// frames leave it room. Frames larger than that room (a plan-sized list)
// go one at a time per account, and those of accounts other than root
// share a few places: a flood of them is read and parsed one frame after
// the other while every account's small frames and root's go on. Root's
// frames (its own programs') wait for nobody else's.
//
// Room that comes back is handed straight to the frames waiting for it,
// never raced for: an account's own room to its waiting frames in arrival
// order, and a freed shared place to the account that has waited longest
// for one, each account counted once however many of its connections wait
// (its connections in arrival order). An account that is handed a place, or
// gives one back, goes behind every account already waiting; so an account
// that begins to wait behind n - 1 others is handed a place by the n-th one
// freed, within ceil(n / largeFramesAtOnce) longest holds.
//
// The pace a connection holds each frame to (the floor) is worked out here
// too, so that both root programs keep one rule; the budget reads no clock.
//
// The budget also counts what waits to go out to each account, unsent, over
// all its connections (queueOut, sentOut): an account whose peers stop
// reading holds at most the queue limit and one frame, however many
// connections it opens.
//
// When the last incoming frame of handBackFromBytes and up is given back,
// afterLargeFrames runs (the programs hand their freed memory back to the
// system there). Frames going out do not run it: every status and command
// answer of a large plan is such a frame, and a trim after each (it walks
// the one heap under its lock) slowed every call by a third. What they
// held is bounded per account and taken again by the next frames. Thread-safe.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/ipc/FrameCodec.h"

namespace kestrand::ipc {

struct FrameBudgetLimits {
    // Each account's own room for small frames: frames up to this size
    // (length header included) are small and wait only for the account's
    // own.
    std::size_t ownRoomBytes = std::size_t{16} << 20;
    // Large frames of accounts other than root held at once, one per
    // account. With none, accounts other than root send no large frame:
    // one that claims more than the own room breaks the stream.
    std::size_t largeFramesAtOnce = 2;
    // Once a frame of an account other than root has been claimed for a
    // second (floorGrace), it must have come at floorBytesPerSecond on
    // average since then, or its connection closes and its room comes
    // back: a peer that trickles bytes holds room no longer than that.
    std::size_t floorBytesPerSecond = std::size_t{64} << 10;
    std::chrono::milliseconds floorGrace{1000};
    // However it keeps the floor, such a frame is read whole within this
    // time of its claim, or its connection closes and its room comes back:
    // bytes sent early pay for time at the floor, so without this a frame
    // sent all but its last byte at once would keep a shared place for
    // received / floor (13 minutes for the largest frame).
    std::chrono::milliseconds longestHold{30000};
    // Frames of this size and up leave memory worth handing back.
    std::size_t handBackFromBytes = std::size_t{1} << 20;

    bool isLarge(std::size_t frameBytes) const { return frameBytes > ownRoomBytes; }
    // The largest payload a welcomed peer of `account` may send.
    std::size_t payloadLimit(uid_t account) const;
    // Whether frames of `account` are held to the floor (root's are not).
    bool keepsFloor(uid_t account) const { return account != 0 && floorBytesPerSecond > 0; }
    // When a frame of `account`, claimed at `since`, of which `received`
    // bytes have come, falls below the floor or has been held for
    // longestHold; none for root's frames.
    std::optional<std::chrono::steady_clock::time_point> floorDeadline(
        uid_t account, std::chrono::steady_clock::time_point since, std::size_t received) const;
};

class FrameBudget;

// Bytes held for one frame; given back when destroyed or released. Empty
// (holds nothing) when default-made or moved from.
class FrameClaim {
public:
    FrameClaim() = default;
    FrameClaim(std::shared_ptr<FrameBudget> budget, uid_t account, std::size_t bytes);
    ~FrameClaim() { release(); }
    FrameClaim(FrameClaim&& other) noexcept;
    FrameClaim& operator=(FrameClaim&& other) noexcept;
    FrameClaim(const FrameClaim&) = delete;
    FrameClaim& operator=(const FrameClaim&) = delete;

    void release();
    bool holds() const { return budget_ != nullptr; }
    std::size_t bytes() const { return bytes_; }

private:
    std::shared_ptr<FrameBudget> budget_;
    uid_t account_ = 0;
    std::size_t bytes_ = 0;
};

class FrameBudget : public std::enable_shared_from_this<FrameBudget> {
public:
    // Hands a waiting frame its claim; dropping the claim gives it back
    // (to the next waiting frame).
    using Wake = std::function<void(FrameClaim)>;

    explicit FrameBudget(FrameBudgetLimits limits = {}, std::function<void()> afterLargeFrames = nullptr);

    // Claims `bytes` for a frame of `account`. When they do not fit, or
    // frames of the account wait before it, the claim is empty and `wake`
    // is kept: once room comes to this frame's turn, `wake` is called once
    // with the frame's claim (outside the budget's lock, on the thread
    // that gave the room back).
    FrameClaim claim(uid_t account, std::size_t bytes, Wake wake);

    // Counts a frame of `bytes` queued to go out to `account`, unless
    // `limit` or more of the account's frames wait unsent already: then
    // false, and nothing is counted. So a frame larger than the limit
    // still goes out to an account with less than the limit waiting.
    bool queueOut(uid_t account, std::size_t bytes, std::size_t limit);
    // The frame of `bytes` queued for `account` is written or dropped (and
    // freed).
    void sentOut(uid_t account, std::size_t bytes);
    // What waits unsent for an account, for tests and logs.
    std::size_t queuedOutFor(uid_t account) const;

    // What is held and waits, for tests and logs.
    std::size_t heldBy(uid_t account) const;
    std::size_t heldByAll() const;
    std::size_t waiting() const;

    const FrameBudgetLimits& limits() const { return limits_; }

private:
    friend class FrameClaim;

    struct Waiter {
        std::size_t bytes;
        Wake wake;
    };
    struct Account {
        std::size_t smallBytes = 0;
        std::size_t largeBytes = 0;
        // Queued to go out, unsent.
        std::size_t outBytes = 0;
        // Frames waiting for room, in arrival order.
        std::deque<Waiter> smallWaiting;
        std::deque<Waiter> largeWaiting;
    };
    using Handed = std::vector<std::pair<Wake, FrameClaim>>;

    bool fits(uid_t account, const Account& held, std::size_t bytes) const;
    FrameClaim take(uid_t account, Account& held, std::size_t bytes);
    // Hands `account`'s waiting frames of the queue the room that fits them.
    void handOwn(uid_t account, Account& held, std::deque<Waiter>& queue, Handed& handed);
    // Hands free shared places to the accounts waiting longest.
    void handPlaces(Handed& handed);
    void giveBack(uid_t account, std::size_t bytes);
    // Whether nothing is held, waits or is queued for the account.
    static bool idle(const Account& held);

    const FrameBudgetLimits limits_;
    const std::function<void()> afterLargeFrames_;
    mutable std::mutex mutex_;
    std::map<uid_t, Account> accounts_;
    // Large frames of accounts other than root.
    std::size_t largeFrames_ = 0;
    // Incoming frames of handBackFromBytes and up, of every account.
    std::size_t handBackFrames_ = 0;
    // Accounts other than root with a large frame waiting, longest waiting
    // first; each once.
    std::deque<uid_t> waitingForPlace_;
};

}  // namespace kestrand::ipc
