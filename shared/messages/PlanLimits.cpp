#include "messages/PlanLimits.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "plan/PlanText.h"

namespace kestrand::PlanLimits {

namespace {

constexpr std::uint64_t ones = 0x0101010101010101;

// The high bit of exactly those bytes of the word that are zero.
std::uint64_t zeroBytes(std::uint64_t word) {
    constexpr std::uint64_t lows = ones * 0x7F;
    return ~(((word & lows) + lows) | word | lows);
}

std::uint64_t bytesEqual(std::uint64_t word, unsigned char byte) { return zeroBytes(word ^ (ones * byte)); }

// How many bytes of the word zeroBytes() and the like marked: the marks
// (one bit per byte, at its top) are summed into the highest byte.
std::size_t count(std::uint64_t mask) { return static_cast<std::size_t>(((mask >> 7) * ones) >> 56); }

}  // namespace

std::size_t quotedSize(std::string_view text) {
    // Eight bytes at a time: a plan's text is tens of megabytes. A quote,
    // a backslash or a control character takes one byte more; a control
    // character without a short escape (\b \f \n \r \t) four more again
    // (\u00XX).
    std::size_t size = text.size() + 2;
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, sizeof word);
        const std::uint64_t controls = zeroBytes(word & (ones * 0xE0));
        size += count(bytesEqual(word, '"') | bytesEqual(word, '\\') | controls);
        if (controls != 0) {
            const std::uint64_t named = bytesEqual(word, '\b') | bytesEqual(word, '\f') | bytesEqual(word, '\n') |
                                        bytesEqual(word, '\r') | bytesEqual(word, '\t');
            size += 4 * count(controls & ~named);
        }
    }
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"' || c == '\\' || c == '\b' || c == '\f' || c == '\n' || c == '\r' || c == '\t') {
            size += 1;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            size += 5;
        }
    }
    return size;
}

std::size_t wireSize(const BlockPlan& plan) {
    // Pushed and read back with dates as numbers; replied to the app (status
    // and command replies) with dates as text. Whichever is larger counts.
    return wireSize(planText(plan, DateForm::number), planText(plan, DateForm::iso8601));
}

std::size_t wireSize(std::string_view numberText, std::string_view isoText) {
    return std::max(quotedSize(numberText), quotedSize(isoText));
}

bool fits(const BlockPlan& plan, std::size_t limit) { return wireSize(plan) <= limit; }

}  // namespace kestrand::PlanLimits
