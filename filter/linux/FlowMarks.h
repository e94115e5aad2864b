#pragma once
// How a decision travels with the packets: as values under a mask of the
// packet mark. The mask is configurable so that the filter can live beside
// other users of the mark; it needs at least two bits: the lowest one says
// "allowed", the next one "dropped", and both together "refused". The
// ruleset copies "allowed" and "dropped" to the connection's mark;
// "refused" is one DNS query's alone: the ruleset rejects that packet and
// never saves its mark, so the resolver's socket goes on working. Every
// verdict writes (old & ~mask) | ours, so bits outside the mask stay as
// other programs set them.
//
// On its way into the queue a TCP packet carries the "allowed" value in
// our bits when the kernel's connection tracking has seen the server
// answer its connection, and nothing in them otherwise: the ruleset clears
// our bits and sets that value from its conntrack match. Every verdict
// writes our bits again. Only "allowed" can be that sign: should the
// packet pass without a verdict (no filter bound to the queue), the value
// it keeps must be one that lets it pass.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrand {

class FlowMarks {
public:
    static constexpr std::uint32_t defaultMask = 0x0f000000;

    // Nullopt when the mask has fewer than two bits.
    static std::optional<FlowMarks> fromMask(std::uint32_t mask);
    // "0x0f000000" or a decimal number; nullopt for anything else.
    static std::optional<FlowMarks> parse(std::string_view text);

    std::uint32_t mask() const { return mask_; }
    std::uint32_t allowedValue() const { return allowed_; }
    std::uint32_t droppedValue() const { return dropped_; }
    std::uint32_t refusedValue() const { return allowed_ | dropped_; }

    std::uint32_t allowed(std::uint32_t old) const { return (old & ~mask_) | allowed_; }
    std::uint32_t dropped(std::uint32_t old) const { return (old & ~mask_) | dropped_; }
    std::uint32_t refused(std::uint32_t old) const { return (old & ~mask_) | refusedValue(); }
    // Not decided yet: our bits cleared, so that a program's own mark can
    // never pass for a decision.
    std::uint32_t undecided(std::uint32_t old) const { return old & ~mask_; }

    // Whether a queued packet's mark says that the server has answered its
    // connection (see above).
    bool serverAnswered(std::uint32_t queuedMark) const { return (queuedMark & mask_) == allowed_; }

    // "0x0f000000"
    static std::string hex(std::uint32_t value);

    friend bool operator==(const FlowMarks&, const FlowMarks&) = default;

private:
    FlowMarks(std::uint32_t mask, std::uint32_t allowed, std::uint32_t dropped)
        : mask_(mask), allowed_(allowed), dropped_(dropped) {}

    std::uint32_t mask_;
    std::uint32_t allowed_;
    std::uint32_t dropped_;
};

}  // namespace kestrand
