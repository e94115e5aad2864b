#pragma once
// The bytes of a flow that its readings judged and let go (FlowTable):
// kept so that a copy of them sent again can be held to them. A server
// whose first copy went missing after the filter (dropped by a router on
// the way, or rewritten in the sender's memory before it went again)
// reads the copy sent again, so a copy that differs from what was judged
// is no longer what the server reads. Bytes let go to make room are no
// longer kept, nor are those judged long ago (a sender that meant them
// has sent them again by then): a copy that reaches back to bytes let go
// cannot be held to anything and counts as differing. Pure.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "filter/ClockReading.h"

namespace kestrand {

class JudgedBytes {
public:
    // Keeps `bytes`, judged at `now`, from `sequence` on, after every run
    // kept so far.
    void keep(std::uint32_t sequence, std::span<const std::uint8_t> bytes, MonotonicTime now);
    // Whether a segment from `sequence` holds other bytes than those kept
    // where it overlaps them, or reaches back before the end of bytes let
    // go to make room.
    bool differs(std::uint32_t sequence, std::span<const std::uint8_t> payload) const;
    // Lets the oldest runs go until no more than `bytes` are kept.
    void keepAtMost(std::size_t bytes);
    // Lets the runs judged before `before` go.
    void letGoBefore(MonotonicTime before);
    std::size_t storedBytes() const { return stored_; }

private:
    struct Run {
        std::uint32_t sequence;
        std::vector<std::uint8_t> bytes;
        MonotonicTime at;
    };
    void letGoFirst();
    // The runs kept are those from first_ on; the ones before it were let
    // go (their bytes freed) and are erased once they are half of all.
    // Unlike a deque, an empty vector allocates nothing, and every flow
    // the table follows has one.
    std::vector<Run> runs_;
    std::size_t first_ = 0;
    std::size_t stored_ = 0;
    // The end of the bytes let go to make room, if any were.
    std::optional<std::uint32_t> letGoEnd_;
};

}  // namespace kestrand
