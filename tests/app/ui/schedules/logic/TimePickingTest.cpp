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

}  // namespace
}  // namespace kestrand::ui
