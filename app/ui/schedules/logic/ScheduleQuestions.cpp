/*
 * Decides whether a save needs a question first, prepares the copy to send, and words the
 * confirmations for hard locks, deletion and switching. Each function works only from its
 * arguments and keeps no state, so the caller shows the question and acts on the answer. The hard
 * lock warning is one shared text, so saving and turning on state the same rule.
 */
#include "app/ui/schedules/logic/ScheduleQuestions.h"

#include "app/ui/schedules/logic/ScheduleTexts.h"
#include "platform/Text.h"

namespace kestrand::ui {

namespace {

constexpr const char* hardLockSentences =
    "During each scheduled time, you cannot turn off, change, or delete this schedule. Kestrand blocks its "
    "lists until the time ends.";

std::string quoted(const Schedule& schedule) { return "\u201c" + ScheduleTexts::displayName(schedule) + "\u201d"; }

}  // namespace

SaveStep ScheduleQuestions::saveStep(const Schedule& draft, const std::optional<Schedule>& saved) {
    if (draft.listIDs.empty() || draft.days.empty() || draft.times.empty()) return SaveStep::nothing;
    // A new draft with a hard lock asks, and so does a saved soft schedule made hard; one that was
    // already saved hard goes straight through.
    const bool becomesHard = draft.lock.isHard() && (!saved || !saved->lock.isHard());
    return becomesHard ? SaveStep::askHardLock : SaveStep::saveNow;
}

Schedule ScheduleQuestions::namedForSaving(Schedule draft) {
    draft.name = text::trimmed(draft.name);
    // Trimming comes first, so a name of spaces alone also falls back to the summary.
    if (draft.name.empty()) draft.name = draft.whenText();
    return draft;
}

ConfirmationText ScheduleQuestions::hardLockOnSave() {
    return {"Save with a hard lock?", hardLockSentences, "Save with hard lock", "Go back"};
}

ConfirmationText ScheduleQuestions::deleteSchedule(const Schedule& schedule) {
    return {"Delete " + quoted(schedule) + "?", "Kestrand stops this schedule and takes it away. You cannot undo this.",
            "Delete schedule", "Keep schedule"};
}

ConfirmationText ScheduleQuestions::turn(const Schedule& schedule, bool on) {
    if (!on) {
        return {"Turn off " + quoted(schedule) + "?", "Kestrand stops this schedule until you turn it on again.",
                "Turn off", "Keep on"};
    }
    std::string message = "Kestrand blocks the lists of this schedule at its times.";
    if (schedule.lock.isHard()) message += std::string(" ") + hardLockSentences;
    return {"Turn on " + quoted(schedule) + "?", message, "Turn on", "Keep off"};
}

}  // namespace kestrand::ui
