#include "messages/PlanLimits.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "plan/PlanText.h"
#include "platform/JsonText.h"

namespace kestrand::PlanLimits {

std::size_t quotedSize(std::string_view text) { return json_text::quotedSize(text); }

std::size_t wireSize(const BlockPlan& plan) {
    // Pushed and read back with dates as numbers; replied to the app (status
    // and command replies) with dates as text. Whichever is larger counts.
    return wireSize(planText(plan, DateForm::number), planText(plan, DateForm::iso8601));
}

std::size_t wireSize(std::string_view numberText, std::string_view isoText) {
    return std::max(quotedSize(numberText), quotedSize(isoText));
}

std::size_t escapedWireSize(std::string_view numbersEscaped, std::string_view textsEscaped) {
    return std::max(numbersEscaped.size(), textsEscaped.size()) + 2;
}

bool fits(const BlockPlan& plan, std::size_t limit) { return wireSize(plan) <= limit; }

}  // namespace kestrand::PlanLimits
