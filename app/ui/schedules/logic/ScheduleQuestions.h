#pragma once
// What the Schedules screen asks before a schedule's lock becomes hard,
// before it deletes a schedule and before it turns one on or off, and the
// rule that decides whether a save asks first.

#include <optional>

#include "app/model/Schedule.h"
#include "app/ui/common/logic/ConfirmationText.h"

namespace kestrand::ui {

enum class SaveStep {
    nothing,      // the draft lacks lists, days or times: nothing is sent
    askHardLock,  // the lock becomes hard by this save: ask first
    saveNow,
};

struct ScheduleQuestions {
    // `saved` is the saved schedule with the draft's id, if any.
    static SaveStep saveStep(const Schedule& draft, const std::optional<Schedule>& saved);
    // The copy that is sent: the name trimmed of white space and line
    // breaks, or the summary when that leaves nothing.
    static Schedule namedForSaving(Schedule draft);

    static ConfirmationText hardLockOnSave();
    static ConfirmationText deleteSchedule(const Schedule& schedule);
    static ConfirmationText turn(const Schedule& schedule, bool on);
};

}  // namespace kestrand::ui
