/*
 * Keeps copies of a flow's bytes by sequence number and tells whether a later payload has other
 * bytes at the same place. keep() appends runs, while keepAtMost() and letGoBefore() drop them
 * from the front and record in letGoEnd_ where the dropped bytes ended, which differs() consults.
 * The live runs start at first_, and stored_ counts their bytes.
 */
#include "filter/linux/JudgedBytes.h"

#include <algorithm>

namespace kestrand {

namespace {

// Where `sequence` lies from `from`: sequence numbers wrap, and a flow's
// bytes lie within far less than half the space.
std::int64_t distance(std::uint32_t from, std::uint32_t sequence) {
    // The unsigned difference wraps and the cast gives it a sign: from 0xfffffff0 to 0x10 is 32,
    // and the other way is -32.
    return static_cast<std::int32_t>(sequence - from);
}

}  // namespace

void JudgedBytes::keep(std::uint32_t sequence, std::span<const std::uint8_t> bytes, MonotonicTime now) {
    if (bytes.empty()) return;
    // One run per reading, so that each goes when it grows old.
    runs_.push_back(Run{sequence, std::vector<std::uint8_t>(bytes.begin(), bytes.end()), now});
    stored_ += bytes.size();
}

bool JudgedBytes::differs(std::uint32_t sequence, std::span<const std::uint8_t> payload) const {
    if (payload.empty()) return false;
    // Bytes that were let go cannot be compared any more, so a payload that starts before their
    // end counts as different.
    if (letGoEnd_ && distance(*letGoEnd_, sequence) < 0) return true;
    for (std::size_t i = first_; i < runs_.size(); ++i) {
        const Run& run = runs_[i];
        const auto start = distance(run.sequence, sequence);
        const auto end = start + static_cast<std::int64_t>(payload.size());
        // The overlap, counted from the run's start. For a run of 10 bytes at 100 and a payload of
        // 8 at 95, start is -5 and end 3, so payload bytes 5 to 7 are compared with run bytes 0 to
        // 2.
        const auto from = std::max<std::int64_t>(start, 0);
        const auto to = std::min<std::int64_t>(end, static_cast<std::int64_t>(run.bytes.size()));
        if (from >= to) continue;
        if (!std::equal(payload.begin() + (from - start), payload.begin() + (to - start), run.bytes.begin() + from))
            return true;
    }
    return false;
}

void JudgedBytes::keepAtMost(std::size_t bytes) {
    while (stored_ > bytes && first_ < runs_.size()) {
        auto& first = runs_[first_];
        const auto excess = std::min(stored_ - bytes, first.bytes.size());
        first.bytes.erase(first.bytes.begin(), first.bytes.begin() + static_cast<std::ptrdiff_t>(excess));
        first.sequence += static_cast<std::uint32_t>(excess);
        stored_ -= excess;
        letGoEnd_ = first.sequence;
        if (first.bytes.empty()) letGoFirst();
    }
}

void JudgedBytes::letGoBefore(MonotonicTime before) {
    // Stops at the first run that is young enough, so it relies on keep() being called in order of
    // time.
    while (first_ < runs_.size() && runs_[first_].at < before) {
        auto& first = runs_[first_];
        stored_ -= first.bytes.size();
        letGoEnd_ = first.sequence + static_cast<std::uint32_t>(first.bytes.size());
        letGoFirst();
    }
}

void JudgedBytes::letGoFirst() {
    // The bytes are freed at once, but the slot stays until half the slots are empty, so that runs
    // are not shifted for every one dropped.
    runs_[first_].bytes = {};
    ++first_;
    if (first_ == runs_.size()) {
        runs_.clear();
        first_ = 0;
    } else if (first_ * 2 >= runs_.size()) {
        runs_.erase(runs_.begin(), runs_.begin() + static_cast<std::ptrdiff_t>(first_));
        first_ = 0;
    }
}

}  // namespace kestrand
