/*
 * Checks the rules for editing a schedule in place: adding and removing time ranges, switching
 * days, choosing lists, and deciding whether the result may be saved. Each test builds a schedule
 * with scheduleWith, passes it through ScheduleEditing's functions and reads the changed fields
 * back. Times are minutes since midnight, so 540 is 9:00.
 */
#include "app/ui/schedules/logic/ScheduleEditing.h"

#include <gtest/gtest.h>

#include "ScheduleSupport.h"
#include "app/ui/schedules/logic/ScheduleTexts.h"

namespace kestrand::ui {
namespace {

using testing::scheduleWith;

TEST(ScheduleEditingTest, AddTimeRange) {
    struct Case {
        testing::Ranges before;
        std::pair<int, int> added;
        std::optional<std::string> caption;
    };
    // A new range starts where the last one ends and runs 60 minutes, wrapping at 1440: 1410 + 60
    // = 1470 becomes 30, which earns the next-day caption. A range that starts after midnight,
    // such as 30 to 90, gets none. With no range to follow, 540 to 1020 is used.
    const std::vector<Case> cases{
        {{{540, 1020}}, {1020, 1080}, std::nullopt},
        {{{1320, 1410}}, {1410, 30}, "Ends the next day"},
        {{{1380, 30}}, {30, 90}, std::nullopt},
        {{{540, 600}, {1380, 1439}}, {1439, 59}, "Ends the next day"},
        {{}, {540, 1020}, std::nullopt},
    };
    for (const auto& c : cases) {
        auto schedule = scheduleWith(Weekday::weekdays(), c.before);
        ScheduleEditing::addTimeRange(schedule);
        ASSERT_EQ(schedule.times.size(), c.before.size() + 1);
        const TimeRange& added = schedule.times.back();
        EXPECT_EQ(std::make_pair(added.start.minutes(), added.end.minutes()), c.added);
        EXPECT_EQ(ScheduleTexts::rangeCaption(added), c.caption);
        // Removal finds a range by its id, so the added one must not share an earlier range's.
        for (std::size_t i = 0; i + 1 < schedule.times.size(); ++i) EXPECT_NE(schedule.times[i].id, added.id);
    }
}

TEST(ScheduleEditingTest, RemoveTimeRangeAndRemovability) {
    auto schedule = scheduleWith(Weekday::weekdays(), {{540, 600}});
    EXPECT_FALSE(ScheduleEditing::canRemoveRange(schedule));
    ScheduleEditing::addTimeRange(schedule);
    EXPECT_TRUE(ScheduleEditing::canRemoveRange(schedule));
    const Uuid first = schedule.times.front().id;
    ScheduleEditing::removeTimeRange(schedule, first);
    ASSERT_EQ(schedule.times.size(), 1u);
    // 600 is the start of the added range, which shows that the original 540 to 600 was the one
    // removed.
    EXPECT_EQ(schedule.times.front().start.minutes(), 600);
    ScheduleEditing::removeTimeRange(schedule, first);  // gone already: nothing changes
    EXPECT_EQ(schedule.times.size(), 1u);
}

TEST(ScheduleEditingTest, ToggleDay) {
    auto schedule = scheduleWith(Weekday::weekdays(), {{540, 1020}});
    ScheduleEditing::toggleDay(schedule, Weekday::monday);
    ScheduleEditing::toggleDay(schedule, Weekday::sunday);
    EXPECT_EQ(schedule.days, (std::set<Weekday>{Weekday::tuesday, Weekday::wednesday, Weekday::thursday, Weekday::friday,
                                                Weekday::sunday}));
    ScheduleEditing::toggleDay(schedule, Weekday::monday);
    EXPECT_TRUE(schedule.days.contains(Weekday::monday));
}

TEST(ScheduleEditingTest, ChosenListsFollowTheAppsOrder) {
    const Uuid a = Uuid::random(), b = Uuid::random(), c = Uuid::random(), gone = Uuid::random();
    auto schedule = scheduleWith(Weekday::weekdays(), {{540, 1020}});
    schedule.listIDs = {gone, c};
    // The choice replaces the old list ids: a and c come out in the app's order, and gone is
    // dropped because the app no longer has it.
    ScheduleEditing::chooseLists(schedule, {c, gone, a}, {a, b, c});
    EXPECT_EQ(schedule.listIDs, (std::vector<Uuid>{a, c}));
    ScheduleEditing::chooseLists(schedule, {}, {a, b, c});
    EXPECT_TRUE(schedule.listIDs.empty());
}

TEST(ScheduleEditingTest, CanSave) {
    const auto complete = scheduleWith(Weekday::weekdays(), {{540, 1020}});
    auto noLists = complete;
    noLists.listIDs.clear();
    auto noDays = complete;
    noDays.days.clear();
    auto noTimes = complete;
    noTimes.times.clear();
    auto unnamed = complete;
    unnamed.name.clear();
    EXPECT_TRUE(ScheduleEditing::canSave(complete, std::nullopt));
    // A name is optional, while lists, days and times are each required.
    EXPECT_TRUE(ScheduleEditing::canSave(unnamed, std::nullopt));
    EXPECT_FALSE(ScheduleEditing::canSave(noLists, std::nullopt));
    EXPECT_FALSE(ScheduleEditing::canSave(noDays, std::nullopt));
    EXPECT_FALSE(ScheduleEditing::canSave(noTimes, std::nullopt));
    // A date as second argument blocks saving even a complete schedule.
    EXPECT_FALSE(ScheduleEditing::canSave(complete, Date{1000}));
}

}  // namespace
}  // namespace kestrand::ui
