/*
 * Splits a mask into the three single bits that the marks are built from and converts masks from
 * and to text; parse ends in fromMask, so typed masks meet the same three-bit rule.
 */
#include "filter/linux/FlowMarks.h"

#include <charconv>

#include <fmt/format.h>

namespace kestrand {

std::optional<FlowMarks> FlowMarks::fromMask(std::uint32_t mask) {
    // For 0x0f000000 the steps give allowed 0x01000000, dropped 0x02000000 and answered
    // 0x04000000; 0x08000000 stays in the mask only. A missing bit comes out as 0.
    std::uint32_t allowed = mask & (~mask + 1);  // lowest set bit
    std::uint32_t rest = mask & ~allowed;
    std::uint32_t dropped = rest & (~rest + 1);
    rest &= ~dropped;
    std::uint32_t answered = rest & (~rest + 1);
    if (allowed == 0 || dropped == 0 || answered == 0) return std::nullopt;
    return FlowMarks(mask, allowed, dropped, answered);
}

std::optional<FlowMarks> FlowMarks::parse(std::string_view text) {
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    if (text.empty()) return std::nullopt;
    std::uint32_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return fromMask(value);
}

std::string FlowMarks::hex(std::uint32_t value) { return fmt::format("{:#010x}", value); }

}  // namespace kestrand
