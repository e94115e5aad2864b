#pragma once
// How many bytes of incoming frames a server holds for each account at
// once, and for all accounts together: a frame's bytes are claimed once
// its length is read and given back when it has been read, parsed and
// handled (for a call, when it is answered). A frame that does not fit
// waits, unread, in the kernel's socket buffer and the peer's, until the
// frames before it are done; its connection reads nothing meanwhile.
//
// Large frames (largeFrameBytes and up) go one at a time per account, and
// those of all accounts but root together stay within totalBytes less the
// room kept for small ones: a flood of large frames from one account is
// read and parsed one frame after the other, on one thread, while every
// other account's small calls (a ping, a status) and root's frames go on.
// A frame always goes when nothing else is held, so limits smaller than a
// frame never stop a connection for good.
//
// When the last large frame is given back, afterLargeFrames runs (the
// programs hand their freed memory back to the system there). Thread-safe.

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/ipc/FrameCodec.h"

namespace kestrand::ipc {

struct FrameBudgetLimits {
    // A frame of this many bytes or more is large.
    std::size_t largeFrameBytes = std::size_t{1} << 20;
    // Small frames may hold this much beside an account's one large frame.
    std::size_t smallRoomBytes = std::size_t{16} << 20;
    // How many large frames of accounts other than root are held at once.
    std::size_t largeFramesAtOnce = 2;

    // What one account may hold: its one large frame and its small room.
    std::size_t perAccountBytes() const {
        return FrameCodec::headerBytes + FrameCodec::maxPayloadBytes + smallRoomBytes;
    }
    // What all accounts but root may hold together.
    std::size_t totalBytes() const {
        return largeFramesAtOnce * (FrameCodec::headerBytes + FrameCodec::maxPayloadBytes) + smallRoomBytes;
    }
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
    using Wake = std::function<void()>;

    explicit FrameBudget(FrameBudgetLimits limits = {}, std::function<void()> afterLargeFrames = nullptr);

    // Claims `bytes` for a frame of `account`. When they do not fit, the
    // claim is empty and `wake` is kept: it is called once (outside the
    // budget's lock, on the thread that gives bytes back) when room may
    // have come, and the caller tries again.
    FrameClaim claim(uid_t account, std::size_t bytes, Wake wake);

    // What is held, for tests and logs.
    std::size_t heldBy(uid_t account) const;
    std::size_t heldByAll() const;
    std::size_t waiting() const;

    const FrameBudgetLimits& limits() const { return limits_; }

private:
    friend class FrameClaim;

    struct Account {
        std::size_t bytes = 0;
        bool large = false;
    };

    bool fits(uid_t account, std::size_t bytes) const;
    void giveBack(uid_t account, std::size_t bytes);

    const FrameBudgetLimits limits_;
    const std::function<void()> afterLargeFrames_;
    mutable std::mutex mutex_;
    std::map<uid_t, Account> accounts_;
    // Accounts other than root.
    std::size_t bytes_ = 0;
    std::size_t largeFrames_ = 0;
    // Large frames of every account, root included.
    std::size_t allLargeFrames_ = 0;
    std::vector<Wake> waiting_;
};

}  // namespace kestrand::ipc
