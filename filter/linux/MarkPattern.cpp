/*
 * Writes a mark pattern as iptables option text, value before mask, both through hex().
 */
#include "filter/linux/MarkPattern.h"

#include <fmt/format.h>

namespace kestrand {

std::string MarkPattern::matchText() const {
    return fmt::format("{}--mark {}/{}", negated ? "! " : "", hex(value), hex(mask));
}

std::string MarkPattern::setText() const { return fmt::format("--set-xmark {}/{}", hex(value), hex(mask)); }

std::string MarkPattern::hex(std::uint32_t value) {
    if (value == 0) return "0x0";
    // The width of 10 counts the 0x, so 0x4000000 is written 0x04000000.
    return fmt::format("{:#010x}", value);
}

}  // namespace kestrand
