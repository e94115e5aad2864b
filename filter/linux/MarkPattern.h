#pragma once
// Bits of a packet's or a connection's mark, as iptables' "mark" and
// "connmark" matches test them and MARK and CONNMARK --set-xmark write
// them: the bits under `mask` equal `value` (or, negated, do not). FlowMarks
// says each reading of a mark once as one of these; the ruleset
// (RulesetScript) writes its rules from them and the filter reads marks
// with them, so the two can never read a mark differently.

#include <cstdint>
#include <string>

namespace kestrand {

struct MarkPattern {
    std::uint32_t value = 0;
    std::uint32_t mask = 0;
    bool negated = false;

    // As the kernel tests a mark against the match.
    bool matches(std::uint32_t mark) const { return ((mark & mask) == value) != negated; }
    // `mark` with the bits under the mask set to the value and every other
    // bit kept, as --set-xmark writes it (for a pattern not negated).
    std::uint32_t writtenOver(std::uint32_t mark) const { return (mark & ~mask) | value; }
    // "--mark 0x02000000/0x0f000000", "! --mark 0x0/0x03000000"
    std::string matchText() const;
    // "--set-xmark 0x04000000/0x0f000000": for a pattern that is not
    // negated, a mark written so matches it.
    std::string setText() const;

    // "0x0f000000"; nought is "0x0", as iptables-save shows it.
    static std::string hex(std::uint32_t value);
};

}  // namespace kestrand
