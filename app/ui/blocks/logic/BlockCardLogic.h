#pragma once
// Texts of a block card: the countdown, the span the block runs over and
// the dates in it, and the lock badge. Everything is computed from the
// block and the screen's `now`; the zone comes in as the calendar and the
// date layout as the locale (an ICU locale id such as "en_US").

#include <string>
#include <string_view>

#include "app/model/Block.h"
#include "app/model/LockMode.h"
#include "platform/Calendar.h"
#include "platform/Date.h"

namespace kestrand {

class BlockCardLogic {
public:
    BlockCardLogic() = delete;

    // "No end", "Less than a minute left", "42m left", "1h 5m left",
    // "1 day left", "3 days left".
    static std::string countdownText(const Block& block, Date now);
    // "Since 09:00 · Forever", "09:00 – 11:00 · 2 hours", "Dec 15 22:00 – 01:00".
    static std::string timeRangeText(const Block& block, Date now, const Calendar& calendar,
                                     std::string_view locale);
    // The short time; on another day than now the month and day in front.
    static std::string shortDateTime(Date date, Date now, const Calendar& calendar, std::string_view locale);
};

}  // namespace kestrand
