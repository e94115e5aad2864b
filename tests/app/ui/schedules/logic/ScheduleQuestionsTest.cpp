/*
 * Checks the decisions and wording around saving, deleting and switching a schedule. Before a
 * save, saveStep tells whether the draft is ignored, sent at once or needs the hard lock question
 * first, and namedForSaving trims the name or fills it in. Confirmation texts are compared whole,
 * so a single changed word fails the test.
 */
#include "app/ui/schedules/logic/ScheduleQuestions.h"

#include <gtest/gtest.h>

#include "ScheduleSupport.h"

namespace kestrand::ui {
namespace {

using testing::scheduleWith;

// Shared by the save question and the question for turning on a hard schedule, which must warn in
// the same words.
const std::string hardSentences =
    "During each scheduled time, you cannot turn off, change, or delete this schedule. Kestrand blocks its lists "
    "until the time ends.";

// The question comes up only when the save would bring in a hard lock: the draft is hard and the
// saved schedule is soft or does not exist. Whether the saved one is on makes no difference.
TEST(ScheduleQuestionsTest, SaveDecision) {
    struct Case {
        const char* name;
        LockMode draftLock;
        std::optional<LockMode> savedLock;  // none: a new schedule
        bool savedIsOn;                     // a running or switched-off saved schedule asks the same
        SaveStep step;
    };
    const std::vector<Case> cases{
        {"new soft", LockMode::soft, std::nullopt, true, SaveStep::saveNow},
        {"new hard", LockMode::hard, std::nullopt, true, SaveStep::askHardLock},
        {"soft stays soft", LockMode::soft, LockMode::soft, true, SaveStep::saveNow},
        {"soft becomes hard", LockMode::hard, LockMode::soft, true, SaveStep::askHardLock},
        {"soft becomes hard, saved one off", LockMode::hard, LockMode::soft, false, SaveStep::askHardLock},
        {"hard stays hard", LockMode::hard, LockMode::hard, true, SaveStep::saveNow},
        {"hard stays hard, saved one off", LockMode::hard, LockMode::hard, false, SaveStep::saveNow},
        {"hard becomes soft", LockMode::soft, LockMode::hard, true, SaveStep::saveNow},
    };
    for (const auto& c : cases) {
        auto draft = scheduleWith(Weekday::weekdays(), {{540, 1020}}, c.draftLock);
        std::optional<Schedule> saved;
        if (c.savedLock) {
            // Copying the draft keeps the id and contents equal, so only the lock and the switch
            // can sway the answer.
            saved = draft;
            saved->lock = *c.savedLock;
            saved->isOn = c.savedIsOn;
        }
        EXPECT_EQ(ScheduleQuestions::saveStep(draft, saved), c.step) << c.name;
    }
}

// Completeness outranks the lock: a hard draft without lists, days or times gives nothing, not
// askHardLock, with or without a saved schedule.
TEST(ScheduleQuestionsTest, IncompleteDraftIsNeverSent) {
    for (LockMode lock : {LockMode::soft, LockMode::hard}) {
        auto noLists = scheduleWith(Weekday::weekdays(), {{540, 1020}}, lock);
        // The builder puts in one list, so it has to be taken out here.
        noLists.listIDs.clear();
        auto noDays = scheduleWith({}, {{540, 1020}}, lock);
        auto noTimes = scheduleWith(Weekday::weekdays(), {}, lock);
        for (const Schedule& draft : {noLists, noDays, noTimes}) {
            EXPECT_EQ(ScheduleQuestions::saveStep(draft, std::nullopt), SaveStep::nothing);
            EXPECT_EQ(ScheduleQuestions::saveStep(draft, draft), SaveStep::nothing);
        }
    }
}

TEST(ScheduleQuestionsTest, NameForSaving) {
    struct Case {
        std::string name;
        std::string saved;
    };
    // Trimming covers Unicode space too, such as the no-break space and the line separator in the
    // last case, but keeps spaces inside the name. A name with nothing left after trimming becomes
    // the summary of days and times.
    const std::vector<Case> cases{
        {"Focus", "Focus"},
        {"  Focus time \n", "Focus time"},
        {"", "Weekdays 09:00\u201317:00"},
        {" \t\n ", "Weekdays 09:00\u201317:00"},
        {"\u00a0Deep work\u2028", "Deep work"},
    };
    for (const auto& c : cases) {
        auto draft = scheduleWith(Weekday::weekdays(), {{540, 1020}}, LockMode::soft, c.name);
        const Schedule saved = ScheduleQuestions::namedForSaving(draft);
        EXPECT_EQ(saved.name, c.saved) << c.name;
        Schedule expected = draft;
        expected.name = c.saved;
        EXPECT_EQ(saved, expected) << "only the name changes";
    }
}

TEST(ScheduleQuestionsTest, Confirmations) {
    auto hard = scheduleWith(Weekday::weekdays(), {{540, 1020}}, LockMode::hard, "Evenings");
    auto soft = scheduleWith(Weekday::weekdays(), {{540, 1020}}, LockMode::soft);
    struct Case {
        const char* name;
        ConfirmationText text;
        ConfirmationText expected;
    };
    // Each expected text lists the title, the message, the confirming button and the button that
    // backs out. The hard lock sentences appear when a hard schedule is turned on, not when it is
    // turned off, and an unnamed schedule is quoted by its summary.
    const std::vector<Case> cases{
        {"hard lock", ScheduleQuestions::hardLockOnSave(),
         {"Save with a hard lock?", hardSentences, "Save with hard lock", "Go back"}},
        {"delete unnamed", ScheduleQuestions::deleteSchedule(soft),
         {"Delete \u201cWeekdays 09:00\u201317:00\u201d?", "Kestrand stops this schedule and takes it away. You cannot undo this.",
          "Delete schedule", "Keep schedule"}},
        {"turn on hard", ScheduleQuestions::turn(hard, true),
         {"Turn on \u201cEvenings\u201d?", "Kestrand blocks the lists of this schedule at its times. " + hardSentences,
          "Turn on", "Keep off"}},
        {"turn on soft", ScheduleQuestions::turn(soft, true),
         {"Turn on \u201cWeekdays 09:00\u201317:00\u201d?", "Kestrand blocks the lists of this schedule at its times.",
          "Turn on", "Keep off"}},
        {"turn off hard", ScheduleQuestions::turn(hard, false),
         {"Turn off \u201cEvenings\u201d?", "Kestrand stops this schedule until you turn it on again.", "Turn off", "Keep on"}},
        {"turn off soft", ScheduleQuestions::turn(soft, false),
         {"Turn off \u201cWeekdays 09:00\u201317:00\u201d?", "Kestrand stops this schedule until you turn it on again.",
          "Turn off", "Keep on"}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.text, c.expected) << c.name;
}

}  // namespace
}  // namespace kestrand::ui
