#include "daemon/DateDescription.h"

#include <fmt/format.h>

#include <cmath>

#include "platform/Calendar.h"

namespace kestrand {

std::string dateDescription(Date date) {
    // Whole seconds, rounded down, so a moment never reads as later than it is.
    const Date whole{std::floor(date.seconds)};
    const LocalDateTime parts = Calendar::utc().components(whole);
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02} +0000", parts.year, parts.month, parts.day, parts.hour,
                       parts.minute, parts.second);
}

}  // namespace kestrand
