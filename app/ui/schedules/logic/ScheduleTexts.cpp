#include "app/ui/schedules/logic/ScheduleTexts.h"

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

std::string ScheduleTexts::lockedUntil(Date until, Date now, const Calendar& calendar) {
    return "Locked until " + timeText(until, now, calendar);
}

std::string ScheduleTexts::editorLockNote(Date until, Date now, const Calendar& calendar) {
    return "Hard lock runs until " + timeText(until, now, calendar) + ". You can change this schedule after that.";
}

std::string ScheduleTexts::switchLabel(const Schedule& schedule) { return "Turn on " + displayName(schedule); }

std::optional<std::string> ScheduleTexts::rangeCaption(const TimeRange& range) {
    // Equal ends block 24 hours from the start, so only 00:00-00:00 stays
    // within one calendar day.
    if (range.isAllDay() && range.start.minutes() == 0) return "All day";
    if (range.end <= range.start) return "Ends the next day";
    return std::nullopt;
}

std::string ScheduleTexts::weekSummary(const Schedule& schedule) {
    if (schedule.days.empty() || schedule.times.empty()) return "Choose days and times.";
    return schedule.daysText() + middleDot + schedule.coveredTimeText();
}

}  // namespace kestrand::ui
