/*
 * Turns the span between two moments into a kind with its numbers, and that into text. until()
 * cuts the span to whole seconds and picks the step by size; fields that the kind does not use
 * stay 0. Both text functions switch over the same kinds, so a new kind needs a case in each.
 */
#include "app/ui/common/logic/TimeLeft.h"

#include <fmt/format.h>

#include <cmath>

#include "app/model/CountText.h"

namespace kestrand {

namespace {

// Far beyond any block's end, and small enough for an exact integer.
constexpr double longestSpan = 1e15;

}  // namespace

TimeLeft TimeLeft::until(std::optional<Date> end, Date now) {
    TimeLeft left;
    if (!end) return left;
    double span = end->since(now);
    // Negated because every comparison with NaN is false; a plain "span <= 0.0" would let NaN
    // through to the integer cast.
    if (!(span > 0.0)) span = 0.0;  // also NaN
    // The cap must come before the cast, which is undefined for a double beyond the integer's
    // range.
    if (span > longestSpan) span = longestSpan;
    const auto seconds = static_cast<std::int64_t>(std::trunc(span));
    const std::int64_t minutes = seconds / 60;
    if (seconds < 60) {
        left.kind = Kind::underAMinute;
    } else if (seconds < 3600) {
        left.kind = Kind::minutes;
        left.minutes = minutes;
    } else if (seconds < 86400) {
        left.kind = Kind::hoursAndMinutes;
        // 3900 s are 65 minutes, shown as 1 h and 5 m.
        left.hours = minutes / 60;
        left.minutes = minutes % 60;
    } else {
        left.kind = Kind::days;
        // Only full days count: 172799 s are 2879 minutes, so 1 day.
        left.days = minutes / 1440;
    }
    return left;
}

std::string TimeLeft::leftText() const {
    switch (kind) {
        case Kind::noEnd: return "No end";
        case Kind::underAMinute: return "Less than a minute left";
        case Kind::minutes: return fmt::format("{}m left", minutes);
        case Kind::hoursAndMinutes: return fmt::format("{}h {}m left", hours, minutes);
        case Kind::days: return countText("%lld days left", days);
    }
    return {};
}

std::string TimeLeft::remainingText() const {
    switch (kind) {
        case Kind::noEnd: return "No end";
        case Kind::underAMinute: return "Less than a minute remaining";
        case Kind::minutes: return fmt::format("{}m remaining", minutes);
        case Kind::hoursAndMinutes: return fmt::format("{}h {}m remaining", hours, minutes);
        case Kind::days: return countText("%lld days remaining", days);
    }
    return {};
}

}  // namespace kestrand
