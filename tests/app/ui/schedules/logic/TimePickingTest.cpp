/*
 * Tests the arithmetic behind a time picker with an hour column and a minute column. Times are
 * minutes after midnight; the minute column has 12 cells five minutes apart, so a time such as
 * 07:32 can lie between cells. Picking replaces one part of the time, and the arrow keys work on
 * cell indexes, not on values.
 */
#include "app/ui/schedules/logic/TimePicking.h"

#include <gtest/gtest.h>

namespace kestrand::ui {
namespace {

TEST(TimePickingTest, TitlesAndHighlights) {
    struct Case {
        int minutes;
        std::string title;
        int hour;
        int minute;
    };
    // 452 is 7 * 60 + 32: the minute comes back as 32, not rounded to a cell.
    const std::vector<Case> cases{{0, "00:00", 0, 0}, {1435, "23:55", 23, 55}, {452, "07:32", 7, 32}, {540, "09:00", 9, 0}};
    for (const auto& c : cases) {
        const TimeOfDay time(c.minutes);
        EXPECT_EQ(TimePicking::title(time), c.title);
        EXPECT_EQ(TimePicking::chosenHour(time), c.hour);
        EXPECT_EQ(TimePicking::chosenMinute(time), c.minute);
    }
    const auto minutes = TimePicking::minuteValues();
    EXPECT_EQ(minutes.size(), 12u);
    EXPECT_EQ(minutes.front(), 0);
    EXPECT_EQ(minutes.back(), 55);
    // 07:32 highlights no minute cell.
    EXPECT_EQ(std::count(minutes.begin(), minutes.end(), 32), 0);
    EXPECT_EQ(TimePicking::hourValues().size(), 24u);
    EXPECT_EQ(TimePicking::cellText(5), "05");
}

// From 07:32, picking hour 9 gives 9 * 60 + 32 = 572, and picking minute 30 gives 7 * 60 + 30 =
// 450.
TEST(TimePickingTest, PickingKeepsTheOtherColumn) {
    struct Case {
        const char* name;
        int minutes;
        bool hour;  // else a minute is picked
        int value;
        int result;
    };
    const std::vector<Case> cases{
        {"minute 30 of 07:32", 452, false, 30, 450},
        {"hour 9 of 07:32", 452, true, 9, 572},
        {"hour 0 of 23:45", 1425, true, 0, 45},
        {"minute 0 of 23:55", 1435, false, 0, 1380},
        {"hour 23 of 00:05", 5, true, 23, 1385},
    };
    for (const auto& c : cases) {
        const TimeOfDay time(c.minutes);
        const TimeOfDay picked = c.hour ? TimePicking::pickHour(time, c.value) : TimePicking::pickMinute(time, c.value);
        EXPECT_EQ(picked.minutes(), c.result) << c.name;
    }
}

// With a current cell, the step moves from there and stops at the ends of the column, even if
// another cell is chosen. With -1, the chosen value decides: 32 goes down to 35 in cell 7 or up to
// 30 in cell 6, and 58 has no later cell, so it lands on 55 in cell 11.
TEST(TimePickingTest, ArrowKeysMoveWithinAColumn) {
    const auto hours = TimePicking::hourValues();
    const auto minutes = TimePicking::minuteValues();
    EXPECT_EQ(TimePicking::startCell(hours, 9), 9);
    EXPECT_EQ(TimePicking::startCell(minutes, 55), 11);
    EXPECT_EQ(TimePicking::startCell(minutes, 32), -1) << "07:32 starts on no cell";
    struct Case {
        const char* name;
        bool hourColumn;
        int chosen;
        int current;
        int step;
        int cell;
    };
    const std::vector<Case> cases{
        {"down from 09", true, 9, 9, 1, 10},
        {"up from 09", true, 9, 9, -1, 8},
        {"up stops at 00", true, 0, 0, -1, 0},
        {"down stops at 23", true, 23, 23, 1, 23},
        {"down from 55 stops", false, 55, 11, 1, 11},
        {"moved away from the chosen cell", false, 0, 4, 1, 5},
        {"down from no cell of 07:32 goes to 35", false, 32, -1, 1, 7},
        {"up from no cell of 07:32 goes to 30", false, 32, -1, -1, 6},
        {"down from no cell of 07:58 stays on 55", false, 58, -1, 1, 11},
        {"up from no cell of 07:02 goes to 00", false, 2, -1, -1, 0},
        {"down from no cell of 07:02 goes to 05", false, 2, -1, 1, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TimePicking::keyCell(c.hourColumn ? hours : minutes, c.chosen, c.current, c.step), c.cell) << c.name;
    }
}

}  // namespace
}  // namespace kestrand::ui
