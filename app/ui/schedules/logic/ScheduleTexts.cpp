/*
 * Builds the texts for schedule cards, templates, the editor and lock notes from the values passed
 * in. The two lock sentences share one wording of the end time, and every text that names a
 * schedule goes through the same fallback for an empty name, so cards, switches and questions
 * agree.
 */
#include "app/ui/schedules/logic/ScheduleTexts.h"

#include <algorithm>
#include <array>

#include "app/model/TimeOfDay.h"
#include "app/model/Weekday.h"

namespace kestrand::ui {

namespace {
constexpr const char* middleDot = " \u00b7 ";
}

std::string ScheduleTexts::displayName(const Schedule& schedule) {
    return schedule.name.empty() ? schedule.whenText() : schedule.name;
}

TemplateCardText ScheduleTexts::templateCard(const Schedule& schedule, const std::vector<std::string>& listNames) {
    std::string lists;
    for (const std::string& name : listNames) {
        if (!lists.empty()) lists += ", ";
        lists += name.empty() ? "Untitled list" : name;
    }
    return {
        displayName(schedule),
        schedule.daysText() + middleDot + schedule.shortTimesText(),
        lists + middleDot + std::string(schedule.lock.rawValue()),
    };
}

std::string ScheduleTexts::lockEnd(Date until, Date now, const Calendar& calendar) {
    const auto days = calendar.daysBetween(now, until);
    // Up to six days ahead a weekday names one day only; at seven it would repeat today's, so the
    // date is added. A day count that cannot be worked out takes the short form too.
    if (!days || *days <= 6) return timeText(until, now, calendar);
    static constexpr std::array<const char*, 12> months{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const LocalDateTime local = calendar.components(until);
    const auto day = Weekday::fromRawValue(local.weekday).value_or(Weekday::monday);
    // The clamp keeps the month index within 0 to 11: December, 12, reads entry 11.
    return std::string(day.shortName()) + " " + std::to_string(local.day) + " " +
           months[static_cast<std::size_t>(std::clamp(local.month, 1, 12) - 1)] + " " + TimeOfDay(until, calendar).clockText();
}

std::string ScheduleTexts::lockedUntil(Date until, Date now, const Calendar& calendar) {
    return "Locked until " + lockEnd(until, now, calendar);
}

std::string ScheduleTexts::editorLockNote(Date until, Date now, const Calendar& calendar) {
    return "Hard lock runs until " + lockEnd(until, now, calendar) + ". You can change this schedule after that.";
}

std::string ScheduleTexts::switchLabel(const Schedule& schedule) { return "Turn on " + displayName(schedule); }

std::optional<std::string> ScheduleTexts::rangeCaption(const TimeRange& range) {
    // Equal ends block 24 hours from the start, so only 00:00-00:00 stays
    // within one calendar day.
    if (range.isWholeCalendarDay()) return "All day";
    // 22:00 to 06:00 compares 360 with 1320 minutes and gets the caption; so does 08:00 to 08:00,
    // while 00:00 to 00:00 has already returned above.
    if (range.end <= range.start) return "Ends the next day";
    return std::nullopt;
}

std::string ScheduleTexts::weekSummary(const Schedule& schedule) {
    if (schedule.days.empty() || schedule.times.empty()) return "Choose days and times.";
    return schedule.daysText() + middleDot + schedule.coveredTimeText();
}

}  // namespace kestrand::ui
