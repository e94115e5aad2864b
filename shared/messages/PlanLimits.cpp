#include "messages/PlanLimits.h"

#include <algorithm>

#include "messages/MessageJson.h"
#include "plan/PlanJson.h"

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
    return std::max(quotedSize(messageText(toJson(plan, DateForm::number))),
                    quotedSize(messageText(toJson(plan, DateForm::iso8601))));
}

bool fits(const BlockPlan& plan, std::size_t limit) { return wireSize(plan) <= limit; }

}  // namespace kestrand::PlanLimits
