/*
 * Turns sequence numbers into offsets from the first byte still kept. add() cuts a segment to the
 * range from that byte to the capacity, and fill() stores it in bytes_ and records the range in
 * filled_. contiguous() reads from both, and advance() has to shift firstSequence_, filled_ and
 * bytes_ by the same amount, or later segments would land in the wrong place.
 */
#include "filter/linux/TcpReassembly.h"

#include <algorithm>
#include <iterator>

namespace kestrand {

TcpReassembly::TcpReassembly(std::uint32_t initialSequence, std::size_t capacity)
    : firstSequence_(initialSequence + 1), capacity_(capacity) {}

TcpReassembly::Added TcpReassembly::add(std::uint32_t sequence, std::span<const std::uint8_t> payload) {
    // Offsets are taken modulo 2^32 from the first byte, so wrapping
    // sequence numbers need nothing special. A segment that seems to start
    // more than 2^31 bytes ahead really starts before the first byte.
    std::uint32_t offset = sequence - firstSequence_;
    if (offset >= 0x80000000u) {
        std::uint32_t before = firstSequence_ - sequence;
        // With the first byte at 1000, a segment of 15 bytes from 990 has before = 10 and keeps
        // its last 5 bytes at offset 0; one of 10 bytes or fewer adds nothing.
        if (before >= payload.size()) return Added{false, true};
        payload = payload.subspan(before);
        offset = 0;
    }
    if (payload.empty()) return Added{false, true};
    std::size_t start = offset;
    std::size_t wantedEnd = start + payload.size();
    if (start >= capacity_) return Added{false, false};

    std::size_t end = std::min(wantedEnd, capacity_);
    std::size_t before = contiguousLength();
    auto filled = fill(start, end, payload);
    // Growth can exceed the payload, since filling a gap joins the ranges behind it. A segment cut
    // at the capacity is no duplicate even when nothing was added, because its tail was never
    // stored.
    return Added{contiguousLength() > before, !filled.added && wantedEnd <= capacity_, filled.conflict};
}

TcpReassembly::Filled TcpReassembly::fill(std::size_t offset, std::size_t end, std::span<const std::uint8_t> payload) {
    if (bytes_.size() < end) bytes_.resize(end);
    // Walk the ranges that overlap or touch [offset, end), copy into the
    // gaps between them, and merge them all into one range.
    auto it = filled_.upper_bound(offset);
    // The range before may reach or just touch the offset. With 0-10 and 20-30 stored, adding
    // 10-20 steps back to the first, and all three become 0-30.
    if (it != filled_.begin() && std::prev(it)->second >= offset) --it;
    std::size_t mergedStart = offset;
    std::size_t mergedEnd = end;
    std::size_t cursor = offset;
    Filled out;
    auto copyGap = [&](std::size_t gapEnd) {
        if (gapEnd <= cursor) return;
        std::copy(payload.begin() + static_cast<std::ptrdiff_t>(cursor - offset),
                  payload.begin() + static_cast<std::ptrdiff_t>(gapEnd - offset),
                  bytes_.begin() + static_cast<std::ptrdiff_t>(cursor));
        out.added = true;
    };
    // The part of [offset, end) that a stored range already holds.
    auto compareStored = [&](std::size_t from, std::size_t to) {
        if (to <= from) return;
        if (!std::equal(payload.begin() + static_cast<std::ptrdiff_t>(from - offset),
                        payload.begin() + static_cast<std::ptrdiff_t>(to - offset),
                        bytes_.begin() + static_cast<std::ptrdiff_t>(from)))
            out.conflict = true;
    };
    while (it != filled_.end() && it->first <= end) {
        copyGap(std::min(it->first, end));
        compareStored(std::max(cursor, it->first), std::min(it->second, end));
        // Moves only after the gap is copied and the overlap compared, as both start from the old
        // cursor.
        cursor = std::max(cursor, std::min(it->second, end));
        mergedStart = std::min(mergedStart, it->first);
        mergedEnd = std::max(mergedEnd, it->second);
        it = filled_.erase(it);
    }
    copyGap(end);
    filled_[mergedStart] = mergedEnd;
    return out;
}

std::size_t TcpReassembly::contiguousLength() const {
    // The size of bytes_ would not do: resizing fills gaps with zeros that no segment brought.
    if (filled_.empty() || filled_.begin()->first != 0) return 0;
    return filled_.begin()->second;
}

std::span<const std::uint8_t> TcpReassembly::contiguous() const {
    return std::span<const std::uint8_t>(bytes_.data(), contiguousLength());
}

void TcpReassembly::advance(std::size_t n) {
    n = std::min(n, contiguousLength());
    if (n == 0) return;
    firstSequence_ += static_cast<std::uint32_t>(n);
    std::map<std::size_t, std::size_t> kept;
    // Letting 10 bytes go turns 0-15 and 20-30 into 0-5 and 10-20. Since n stays within the first
    // range, no other range is cut.
    for (auto [start, end] : filled_)
        if (end > n) kept.emplace(start > n ? start - n : 0, end - n);
    filled_ = std::move(kept);
    bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(n));
}

}  // namespace kestrand
