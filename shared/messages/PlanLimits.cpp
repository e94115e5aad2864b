#include "messages/PlanLimits.h"

#include <algorithm>

#include "plan/PlanText.h"

namespace kestrand::PlanLimits {

std::size_t quotedSize(std::string_view text) {
    std::size_t size = 2;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\' || c == '\b' || c == '\f' || c == '\n' || c == '\r' || c == '\t') {
            size += 2;
        } else if (byte < 0x20) {
            size += 6;  // \u00XX
        } else {
            size += 1;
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
