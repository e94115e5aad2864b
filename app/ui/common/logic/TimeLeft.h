#pragma once
// How much of a block is left, in the steps that the block card and the
// tray panel both show: under a minute, minutes, hours and minutes, days.
// The card says "left", the panel "remaining".

#include <cstdint>
#include <optional>
#include <string>

#include "platform/Date.h"

namespace kestrand {

struct TimeLeft {
    enum class Kind { noEnd, underAMinute, minutes, hoursAndMinutes, days };

    Kind kind = Kind::noEnd;
    std::int64_t days = 0;
    std::int64_t hours = 0;
    std::int64_t minutes = 0;  // of the hour for hoursAndMinutes, else all of them

    // An end already passed counts as 0 s; seconds are cut toward zero.
    static TimeLeft until(std::optional<Date> end, Date now);

    // "No end", "Less than a minute left", "12m left", "1h 5m left",
    // "1 day left", "3 days left".
    std::string leftText() const;
    // The same steps ending in "remaining".
    std::string remainingText() const;
};

}  // namespace kestrand
