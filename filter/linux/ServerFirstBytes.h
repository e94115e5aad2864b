#pragma once
// The first bytes of a server's answer on a watched flow (FlowTable), put
// together from the copies of its segments that the ruleset logs, by
// sequence number from where the answer starts (the next server byte the
// client's hello acknowledged). Only a run from that first byte counts:
// a copy that starts past the bytes at hand (a gap) or before the first
// one is left out, and one that differs from bytes placed before spoils
// the answer for good. Pure and bounded: the first keptBytes bytes only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace kestrand {

class ServerFirstBytes {
public:
    static constexpr std::size_t keptBytes = 64;

    explicit ServerFirstBytes(std::uint32_t firstSequence) : first_(firstSequence) {}

    void add(std::uint32_t sequence, std::span<const std::uint8_t> payload);
    // The bytes from the first one on, up to the first gap.
    std::span<const std::uint8_t> bytes() const { return std::span(bytes_).first(have_); }
    // Two copies of the same bytes differed: the answer says nothing sure.
    bool spoiled() const { return spoiled_; }
    std::uint32_t firstSequence() const { return first_; }

private:
    std::uint32_t first_;
    std::array<std::uint8_t, keptBytes> bytes_{};
    std::size_t have_ = 0;
    bool spoiled_ = false;
};

}  // namespace kestrand
