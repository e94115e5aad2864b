/*
 * Pins the wording that schedules get on cards, in the editor and in the week summary, by
 * comparing full strings. Two rules run through the cases: a schedule without a name is called by
 * its days and times, and a range whose end is not after its start ends at that time on the next
 * day. Lock texts also depend on the current moment and the calendar's zone, which the tests pass
 * in.
 */
#include "app/ui/schedules/logic/ScheduleTexts.h"

#include <gtest/gtest.h>

#include "ScheduleSupport.h"

namespace kestrand::ui {
namespace {

using testing::everyDay;
using testing::scheduleWith;
using W = Weekday;

const std::string dash = "\u2013";

TEST(ScheduleTextsTest, TemplateCardsReadAsDesigned) {
    const auto& templates = Schedule::templates();
    ASSERT_EQ(templates.size(), 3u);
    const std::vector<TemplateCardText> expected{
        {"Workday", "Weekdays \u00b7 09" + dash + "17", "Social networks \u00b7 soft"},
        {"Wind down", "Every day \u00b7 22" + dash + "07", "Social networks \u00b7 hard"},
        {"Weekend detox", "Weekends \u00b7 10" + dash + "18", "Social networks \u00b7 soft"},
    };
    for (std::size_t i = 0; i < templates.size(); ++i) {
        EXPECT_EQ(ScheduleTexts::templateCard(templates[i], {"Social networks"}), expected[i]) << i;
    }
}

// 1050 minutes is 17:30. The card line drops the minutes of a whole hour, so 09:00 shrinks to 09
// while 17:30 stays, but the title made from the summary keeps both times in full.
TEST(ScheduleTextsTest, TemplateCardOfUnnamedScheduleWithUntitledLists) {
    auto schedule = scheduleWith({W::monday, W::wednesday}, {{540, 1050}}, LockMode::hard);
    const auto card = ScheduleTexts::templateCard(schedule, {"Work", "", "News"});
    EXPECT_EQ(card.title, "Mon, Wed 09:00" + dash + "17:30");
    EXPECT_EQ(card.times, "Mon, Wed \u00b7 09" + dash + "17:30");
    EXPECT_EQ(card.listsAndLock, "Work, Untitled list, News \u00b7 hard");
}

// Spaces in a name are shown as they stand; trimming belongs to saving. That is why three spaces
// follow "Turn on": one from the label and two from the name.
TEST(ScheduleTextsTest, DisplayNameAndSwitchLabel) {
    auto named = scheduleWith(Weekday::weekdays(), {{540, 1020}}, LockMode::soft, "  Focus ");
    EXPECT_EQ(ScheduleTexts::displayName(named), "  Focus ");
    EXPECT_EQ(ScheduleTexts::switchLabel(named), "Turn on   Focus ");
    auto unnamed = scheduleWith(Weekday::weekdays(), {{540, 1020}});
    EXPECT_EQ(ScheduleTexts::displayName(unnamed), "Weekdays 09:00" + dash + "17:00");
    EXPECT_EQ(ScheduleTexts::switchLabel(unnamed), "Turn on Weekdays 09:00" + dash + "17:00");
}

// The lock end comes from the plan's own window query, as the screen gets
// it, so these cases also pin midnight and daylight-saving nights.
TEST(ScheduleTextsTest, LockedUntilTexts) {
    // Berlin skips from 02:00 to 03:00 on 29 March 2026 and repeats that hour on 25 October. Ends
    // are wall-clock times, so 22:00 to 07:00 still ends at 07:00 on the spring night, though it
    // lasts eight hours instead of nine.
    const Calendar berlin = Calendar::inZone("Europe/Berlin");
    struct Case {
        const char* name;
        std::set<Weekday> days;
        testing::Ranges ranges;
        Date now;
        std::string card;
    };
    auto at = [&](int y, int mo, int d, int h, int mi) { return berlin.date(y, mo, d, h, mi).value(); };
    // 14 December 2026 is a Monday. An end on the current calendar day shows the time alone, the
    // ends one and six days away add the weekday, and those nine days away add the date as well.
    // The same 22:00 to 07:00 range therefore reads differently at 23:30 and at 00:30.
    const std::vector<Case> cases{
        {"ends later today", Weekday::weekdays(), {{540, 1020}}, at(2026, 12, 14, 10, 0), "Locked until 17:00"},
        {"overnight, seen before midnight", everyDay(), {{1320, 420}}, at(2026, 12, 14, 23, 30), "Locked until Tue 07:00"},
        {"overnight, seen after midnight", everyDay(), {{1320, 420}}, at(2026, 12, 15, 0, 30), "Locked until 07:00"},
        {"ends at midnight", {W::monday}, {{1200, 0}}, at(2026, 12, 14, 21, 0), "Locked until Tue 00:00"},
        {"equal ends last 24 hours", {W::monday}, {{480, 480}}, at(2026, 12, 14, 9, 0), "Locked until Tue 08:00"},
        {"clocks go forward in the night", {W::saturday}, {{1320, 420}}, at(2026, 3, 28, 23, 0), "Locked until Sun 07:00"},
        {"after the jump", {W::saturday}, {{1320, 420}}, at(2026, 3, 29, 3, 30), "Locked until 07:00"},
        {"clocks go back in the night", {W::saturday}, {{1320, 180}}, at(2026, 10, 24, 23, 0), "Locked until Sun 03:00"},
        // Ranges that chain round the clock hold until the end of the plan's
        // walk, days away: a weekday alone would name this week's.
        {"chained round the clock", everyDay(), {{0, 720}, {720, 0}}, at(2026, 12, 14, 10, 0), "Locked until Wed 23 Dec 00:00"},
        {"equal ends chained", everyDay(), {{480, 480}}, at(2026, 12, 14, 10, 0), "Locked until Wed 23 Dec 08:00"},
        {"six days away keeps the weekday", {W::monday, W::tuesday, W::wednesday, W::thursday, W::friday, W::saturday},
         {{0, 0}}, at(2026, 12, 14, 10, 0), "Locked until Sun 00:00"},
    };
    for (const auto& c : cases) {
        const auto schedule = scheduleWith(c.days, c.ranges, LockMode::hard);
        const auto window = schedule.weeklyTimes().currentWindow(c.now, berlin);
        // The window is read on the next line, so a case without one must end the test here.
        ASSERT_TRUE(window) << c.name;
        EXPECT_EQ(ScheduleTexts::lockedUntil(window->end, c.now, berlin), c.card) << c.name;
    }
}

// The note picks its form as the card does: the time alone for today, the weekday for Saturday
// five days ahead, and the date as well for 2 January, 19 days ahead.
TEST(ScheduleTextsTest, EditorLockNote) {
    const Calendar utc = Calendar::utc();
    const Date now = utc.date(2026, 12, 14, 10, 0).value();  // a Monday
    EXPECT_EQ(ScheduleTexts::editorLockNote(utc.date(2026, 12, 14, 17, 0).value(), now, utc),
              "Hard lock runs until 17:00. You can change this schedule after that.");
    EXPECT_EQ(ScheduleTexts::editorLockNote(utc.date(2026, 12, 19, 7, 0).value(), now, utc),
              "Hard lock runs until Sat 07:00. You can change this schedule after that.");
    EXPECT_EQ(ScheduleTexts::editorLockNote(utc.date(2027, 1, 2, 7, 0).value(), now, utc),
              "Hard lock runs until Sat 2 Jan 07:00. You can change this schedule after that.");
}

// A caption appears when the end is not after the start. End 0 counts as the next midnight, so
// 23:00 to 00:00 gets one, while 00:00 to 23:59 stays within its day and gets none.
TEST(ScheduleTextsTest, RangeCaptions) {
    struct Case {
        int start;
        int end;
        std::optional<std::string> caption;
    };
    const std::vector<Case> cases{
        {540, 1020, std::nullopt},
        {0, 1439, std::nullopt},
        {1320, 420, "Ends the next day"},
        {1380, 0, "Ends the next day"},
        {0, 0, "All day"},
        // Equal ends block 24 hours from the start, into the next day.
        {480, 480, "Ends the next day"},
        {1, 1, "Ends the next day"},
        {1435, 1435, "Ends the next day"},
    };
    for (const auto& c : cases) {
        const auto range = TimeRange::withNewID(TimeOfDay(c.start), TimeOfDay(c.end));
        EXPECT_EQ(ScheduleTexts::rangeCaption(range), c.caption) << c.start << "-" << c.end;
    }
}

// Hours are those covered, not the sum of the ranges: 22:00 to 07:00 and 06:00 to 08:00 share an
// hour, so nine and two make ten. Likewise 00:00 to 00:00 already holds 09:00 to 10:00.
TEST(ScheduleTextsTest, WeekSummary) {
    struct Case {
        std::set<Weekday> days;
        std::vector<std::pair<int, int>> ranges;
        std::string summary;
    };
    const std::vector<Case> cases{
        {Weekday::weekdays(), {{540, 1020}}, "Weekdays \u00b7 8h a day"},
        {everyDay(), {{1320, 420}, {360, 480}}, "Every day \u00b7 10h a day"},
        // Only 00:00-00:00 is "all day", as on the card and in the name;
        // equal ends elsewhere block 24 hours from their start. Ranges that
        // meet from midnight to midnight are that day too.
        {{W::sunday}, {{0, 0}}, "Sun \u00b7 all day"},
        {{W::sunday}, {{600, 600}}, "Sun \u00b7 24h a day"},
        {{W::sunday}, {{1, 1}}, "Sun \u00b7 24h a day"},
        {{W::monday}, {{0, 720}, {720, 0}}, "Mon \u00b7 all day"},
        {{W::monday}, {{1320, 420}, {420, 1320}}, "Mon \u00b7 24h a day"},
        {{W::monday}, {{540, 600}, {0, 0}}, "Mon \u00b7 all day"},
        {{}, {{540, 1020}}, "Choose days and times."},
        {Weekday::weekdays(), {}, "Choose days and times."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ScheduleTexts::weekSummary(scheduleWith(c.days, c.ranges)), c.summary) << c.summary;
    }
}

}  // namespace
}  // namespace kestrand::ui
