/*
 * Builds the card texts from a block, a moment and a calendar, leaving the date layout to
 * LocalFormat.
 */
#include "app/ui/blocks/logic/BlockCardLogic.h"

#include "app/ui/blocks/logic/LocalFormat.h"
#include "app/ui/common/logic/TimeLeft.h"

namespace kestrand {

std::string BlockCardLogic::countdownText(const Block& block, Date now) {
    return TimeLeft::until(block.endDate(), now).leftText();
}

std::string BlockCardLogic::timeRangeText(const Block& block, Date now, const Calendar& calendar,
                                          std::string_view locale) {
    const std::string start = shortDateTime(block.start, now, calendar, locale);
    const auto end = block.endDate();
    if (!end) return "Since " + start + " \u00b7 " + block.duration.durationText(now, calendar);
    // Each end is dated against now, not against the other, so only an end on another day gets a
    // date.
    const std::string span = start + " \u2013 " + shortDateTime(*end, now, calendar, locale);
    // For this kind the duration text is left off, as the span already shows the end.
    if (block.duration.kind() == BlockDuration::Kind::until) return span;
    return span + " \u00b7 " + block.duration.durationText(now, calendar);
}

std::string BlockCardLogic::shortDateTime(Date date, Date now, const Calendar& calendar, std::string_view locale) {
    const std::string time = LocalFormat::shortTime(date, calendar, locale);
    // Compares calendar days, not elapsed time: 23:50 and 00:10 are different days though 20
    // minutes apart.
    if (calendar.startOfDay(date) == calendar.startOfDay(now)) return time;
    return LocalFormat::monthDay(date, calendar, locale) + " " + time;
}

}  // namespace kestrand
