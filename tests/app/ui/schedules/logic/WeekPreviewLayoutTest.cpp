/*
 * Checks the geometry of a weekly schedule preview in two steps: which pieces of a schedule fall
 * into one weekday's column, and where such a piece sits on that column's bar. Times are minutes
 * of the day from 0 to 1440, and the bar is 340 points high, so an hour takes about 14.17 points.
 * Segments are compared as ordered lists, frames within a small tolerance. The last test covers
 * the hour labels and the day letters.
 */
#include "app/ui/schedules/logic/WeekPreviewLayout.h"

#include <gtest/gtest.h>

#include "ScheduleSupport.h"

namespace kestrand::ui {
namespace {

using testing::everyDay;
using testing::scheduleWith;
using W = Weekday;
using Segments = std::vector<DaySegment>;

TEST(WeekPreviewLayoutTest, DaySegments) {
    struct Case {
        const char* name;
        std::set<Weekday> days;
        testing::Ranges ranges;
        Weekday column;
        Segments segments;
    };
    // A range whose end is not after its start is cut at midnight: Friday's {1320, 420} gives
    // {1320, 1440} on Friday and {0, 420} on Saturday. An end of 0 leaves nothing for the next
    // day, not an empty {0, 0}. Ranges keep their given order, and for each one the column's own
    // evening comes before the morning left over from the day before.
    const std::vector<Case> cases{
        {"weekday range on a weekday", Weekday::weekdays(), {{540, 1020}}, W::monday, {{540, 1020}}},
        {"weekday range on Saturday", Weekday::weekdays(), {{540, 1020}}, W::saturday, {}},
        {"overnight every day: Monday gets Sunday's morning", everyDay(), {{1320, 420}}, W::monday, {{1320, 1440}, {0, 420}}},
        {"overnight Friday only: Friday", {W::friday}, {{1320, 420}}, W::friday, {{1320, 1440}}},
        {"overnight Friday only: Saturday's morning", {W::friday}, {{1320, 420}}, W::saturday, {{0, 420}}},
        {"overnight Friday only: Sunday", {W::friday}, {{1320, 420}}, W::sunday, {}},
        {"ends at midnight: Monday", {W::monday}, {{1380, 0}}, W::monday, {{1380, 1440}}},
        {"ends at midnight: nothing on Tuesday", {W::monday}, {{1380, 0}}, W::tuesday, {}},
        {"all day from midnight", {W::wednesday}, {{0, 0}}, W::wednesday, {{0, 1440}}},
        {"all day from midnight: nothing next day", {W::wednesday}, {{0, 0}}, W::thursday, {}},
        // Equal ends last 24 hours from the start, like an overnight range.
        {"24 hours from 08:00: Wednesday", {W::wednesday}, {{480, 480}}, W::wednesday, {{480, 1440}}},
        {"24 hours from 08:00: Thursday's morning", {W::wednesday}, {{480, 480}}, W::thursday, {{0, 480}}},
        {"touching ranges stay two", {W::tuesday}, {{540, 720}, {720, 900}}, W::tuesday, {{540, 720}, {720, 900}}},
        {"overlapping ranges in given order", {W::tuesday}, {{600, 700}, {540, 660}}, W::tuesday, {{600, 700}, {540, 660}}},
        {"no days", {}, {{540, 1020}}, W::monday, {}},
        {"no times", everyDay(), {}, W::monday, {}},
        {"evening and morning of two ranges", everyDay(), {{1320, 420}, {600, 660}}, W::thursday,
         {{1320, 1440}, {0, 420}, {600, 660}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WeekPreviewLayout::daySegments(scheduleWith(c.days, c.ranges), c.column), c.segments) << c.name;
    }
}

TEST(WeekPreviewLayoutTest, SegmentFrames) {
    struct Case {
        const char* name;
        DaySegment segment;
        double top;
        double height;
    };
    // Top and height scale by 340 / 1440: minute 540 lies at 127.5, and the 480 minutes up to 1020
    // take 113.33 points. Five minutes would take 1.18, so the height is raised to 3.
    const std::vector<Case> cases{
        {"09:00-17:00", {540, 1020}, 127.5, 113.33333},
        {"whole day", {0, 1440}, 0, 340},
        {"five minutes get the smallest height", {600, 605}, 141.66667, 3},
        {"evening part", {1320, 1440}, 311.66667, 28.33333},
        // 23:55-24:00 at its smallest height would hang 1.8 points below the
        // bar: it keeps its place and the bar's end cuts it.
        {"near midnight is clipped, not moved", {1435, 1440}, 338.81944, 1.18056},
        {"last minute is clipped, not moved", {1439, 1440}, 339.76389, 0.23611},
        {"a short segment above the end keeps the smallest height", {1420, 1425}, 335.27778, 3},
    };
    for (const auto& c : cases) {
        const SegmentFrame frame = WeekPreviewLayout::frame(c.segment);
        EXPECT_NEAR(frame.top, c.top, 1e-4) << c.name;
        EXPECT_NEAR(frame.height, c.height, 1e-4) << c.name;
        EXPECT_LE(frame.top + frame.height, WeekPreviewLayout::barHeight + 1e-9) << c.name;
    }
}

TEST(WeekPreviewLayoutTest, AxisAndLetters) {
    std::vector<double> offsets;
    for (int hour : WeekPreviewLayout::labelledHours()) offsets.push_back(WeekPreviewLayout::hourLabelOffset(hour));
    // The offsets span the bar's 340 points in steps of 85, which is six hours at that scale, and
    // all are shifted up by 6. They are compared exactly, without a tolerance.
    EXPECT_EQ(offsets, (std::vector<double>{-6, 79, 164, 249, 334}));
    std::string letters;
    for (auto day : Weekday::allCases()) letters += WeekPreviewLayout::dayLetter(day);
    EXPECT_EQ(letters, "MTWTFSS");
}

}  // namespace
}  // namespace kestrand::ui
