#pragma once
// The texts of the Schedules screen, its cards and its editor, built from a
// schedule, the lists it names and the moment of drawing. No I/O: `now` and
// the calendar are passed in, so the texts are the same in tests and on
// screen.

#include <optional>
#include <string>
#include <vector>

#include "app/model/Schedule.h"
#include "app/model/TimeRange.h"
#include "platform/Calendar.h"
#include "platform/Date.h"

namespace kestrand::ui {

// The three lines of a template card on the empty Schedules screen.
struct TemplateCardText {
    std::string title;     // the name, or the summary when unnamed
    std::string times;     // "Weekdays · 09–17"
    std::string listsAndLock;  // "Social networks · soft"

    friend bool operator==(const TemplateCardText&, const TemplateCardText&) = default;
};

struct ScheduleTexts {
    // The name a schedule shows under: its name, or its summary
    // (Schedule::whenText) when the name is empty. Not trimmed.
    static std::string displayName(const Schedule& schedule);

    // `listNames` are the names of the template's lists, in order; an empty
    // name counts as "Untitled list".
    static TemplateCardText templateCard(const Schedule& schedule, const std::vector<std::string>& listNames);

    // When a running hard lock ends: "17:00" today, "Sat 07:00" within the
    // next six days, and with its date ("Wed 23 Dec 00:00") when it ends
    // later, since ranges that chain round the clock hold for days and a
    // weekday alone would name the wrong week.
    static std::string lockEnd(Date until, Date now, const Calendar& calendar);
    // The card's line while a hard time range runs: "Locked until " and
    // lockEnd().
    static std::string lockedUntil(Date until, Date now, const Calendar& calendar);
    // The editor's note in place of the delete button while a hard time
    // range of the saved schedule runs.
    static std::string editorLockNote(Date until, Date now, const Calendar& calendar);
    // The hidden label of a card's switch: "Turn on " and the display name.
    static std::string switchLabel(const Schedule& schedule);
    // Shown on a card whose lists were all deleted.
    static std::string noLists() { return "No lists"; }

    // The caption beside a time range in the editor: "All day" for a range
    // over the whole calendar day (00:00 to 00:00), "Ends the next day"
    // for every range that runs past midnight, including one whose end
    // equals a start after midnight (it blocks 24 hours from its start).
    static std::optional<std::string> rangeCaption(const TimeRange& range);
    // Under the week preview: "Weekdays · 8h a day", or
    // "Choose days and times." while days or times are missing.
    static std::string weekSummary(const Schedule& schedule);
    static std::string saveButtonTitle(bool isNew) { return isNew ? "Save schedule" : "Save changes"; }
};

}  // namespace kestrand::ui
