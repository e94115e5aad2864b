/*
 * Checks the card that leads a user through seven daily confirmations before all hard locks can be
 * cancelled. The card's state follows from the request, made of its start and its number of
 * confirmed days, together with the current time and a calendar. Days are counted by calendar
 * date, but the last step opens at the start's time of day, seven days later. All moments lie in
 * 2026 in the Berlin time zone, which brings a clock change into reach.
 */
#include "app/ui/settings/logic/ReleaseCardText.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace kestrand::ui {
namespace {

using Action = HardLockRelease::Action;
// The action cancels the request for release, not the locks: the hard locks stay, as the title
// says.
const ReleaseButton keep{"Keep hard locks", false, Action::cancel};
const ReleaseButton confirmToday{"Confirm today", true, Action::confirm};
const std::string needsExplanation =
    "Confirm today that you still want to cancel all hard locks. If you miss a day, the 7 days start again.";

class ReleaseCardTextTest : public ::testing::Test {
protected:
    const Calendar berlin = Calendar::inZone("Europe/Berlin");
    Date at(int month, int day, int hour, int minute = 0) const { return berlin.date(2026, month, day, hour, minute).value(); }
};

TEST_F(ReleaseCardTextTest, WithoutRequest) {
    const ReleaseCardState expected{
        std::nullopt,
        "A hard lock runs for more than 7 days. To cancel all hard locks, confirm on 7 days in a row. If you miss a day, "
        "the 7 days start again.",
        {{"Cancel all hard locks", false, Action::start}},
        std::nullopt};
    EXPECT_EQ(ReleaseCardText::state(std::nullopt, at(12, 7, 9), berlin), expected);
}

// Started on Monday 7 December at 20:00; each day of the seven, before and
// after its confirmation.
TEST_F(ReleaseCardTextTest, EachDayOfTheSeven) {
    const Date started = at(12, 7, 20);
    for (int day = 1; day <= 7; ++day) {
        // Day n falls on 6 + n December. Day 1 is viewed at 23:50, because noon would lie before
        // the start at 20:00; ten minutes before midnight it is still day 1.
        const Date noon = at(12, 6 + day, day == 1 ? 23 : 12, day == 1 ? 50 : 0);
        // Day 1 has no open state here, since starting the request already confirms it.
        if (day > 1) {
            const ReleaseCardState expected{fmt::format("Day {} of 7", day), needsExplanation, {confirmToday, keep},
                                            ReleaseDots{day - 1, day}};
            EXPECT_EQ(ReleaseCardText::state(HardLockRelease{started, day - 1}, noon, berlin), expected) << day;
        }
        // Day 7 is left out, because with all seven confirmed the card has its own texts, checked
        // below.
        if (day < 7) {
            const ReleaseCardState expected{fmt::format("Day {} of 7 is confirmed", day),
                                            fmt::format("Come back tomorrow to confirm day {}.", day + 1),
                                            {keep},
                                            ReleaseDots{day, 0}};
            EXPECT_EQ(ReleaseCardText::state(HardLockRelease{started, day}, noon, berlin), expected) << day;
        }
    }
    // The seventh confirmation waits for the end of the seven days.
    const ReleaseCardState waiting{"You confirmed all 7 days", "You can cancel all hard locks after Mon 20:00.", {keep},
                                   ReleaseDots{7, 0}};
    EXPECT_EQ(ReleaseCardText::state(HardLockRelease{started, 7}, at(12, 13, 12), berlin), waiting);
    // On the day itself the weekday is dropped from the time. One minute later, at exactly 20:00,
    // the card is ready.
    const ReleaseCardState waitingToday{"You confirmed all 7 days", "You can cancel all hard locks after 20:00.", {keep},
                                        ReleaseDots{7, 0}};
    EXPECT_EQ(ReleaseCardText::state(HardLockRelease{started, 7}, at(12, 14, 19, 59), berlin), waitingToday);
    const ReleaseCardState ready{"You confirmed all 7 days",
                                 "You can cancel all hard locks now. Each hard block ends, and each hard schedule turns off.",
                                 {{"Cancel all hard locks", true, Action::finish}, keep},
                                 ReleaseDots{7, 0}};
    EXPECT_EQ(ReleaseCardText::state(HardLockRelease{started, 7}, at(12, 14, 20), berlin), ready);
    EXPECT_EQ(ReleaseCardText::state(HardLockRelease{started, 9}, at(12, 20, 8), berlin), ready) << "more than 7 counts as 7";
}

// A day is missed when a day before today lacks its confirmation. On 9 December, day 3, two days
// should be confirmed but one is, so the count falls back to day 1. This holds from midnight on.
TEST_F(ReleaseCardTextTest, MissedDay) {
    const ReleaseCardState missed{"You missed a day", "The 7 days start again. Confirm today to start day 1.",
                                  {confirmToday, keep}, ReleaseDots{0, 1}};
    // Day 2 went by without its confirmation.
    EXPECT_EQ(ReleaseCardText::state(HardLockRelease{at(12, 7, 20), 1}, at(12, 9, 0, 0), berlin), missed);
    EXPECT_EQ(ReleaseCardText::state(HardLockRelease{at(12, 7, 20), 4}, at(12, 13, 9), berlin), missed);
}

// The clocks go forward on 29 March, so Monday 20:00 to Monday 20:00 is 7 * 24 - 1 = 167 hours.
// Adding a fixed 168 hours would open the last step at 21:00.
TEST_F(ReleaseCardTextTest, SevenDaysAcrossTheSpringChangeAre167Hours) {
    const Date started = at(3, 23, 20);
    const HardLockRelease release{started, 7};
    EXPECT_EQ(ReleaseCardText::state(release, started.adding(167 * 3600 - 1), berlin).explanation,
              "You can cancel all hard locks after 20:00.");
    EXPECT_EQ(ReleaseCardText::state(release, started.adding(167 * 3600), berlin).buttons.front().action, Action::finish);
}

TEST_F(ReleaseCardTextTest, DotsLabelAndQuestions) {
    EXPECT_EQ(ReleaseCardText::dotsLabel(3), "3 of 7 days confirmed");
    EXPECT_EQ(ReleaseCardText::question(Action::start),
              (ConfirmationText{"Start the 7 days?",
                                "Confirm here on each of the next 7 days. Today counts as day 1. If you miss a day, the 7 "
                                "days start again. After that, you can cancel all hard locks.",
                                "Start", "Keep hard locks"}));
    EXPECT_EQ(ReleaseCardText::question(Action::finish),
              (ConfirmationText{"Cancel all hard locks?", "Each hard block ends, and each hard schedule turns off.",
                                "Cancel hard locks", "Keep hard locks"}));
    // No question means that the action can go out at once.
    EXPECT_EQ(ReleaseCardText::question(Action::confirm), std::nullopt);
    EXPECT_EQ(ReleaseCardText::question(Action::cancel), std::nullopt);
}

}  // namespace
}  // namespace kestrand::ui
