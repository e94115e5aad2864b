/*
 * Pins how a schedule words its days and times, how many minutes a day it covers, and how it is
 * turned into the planned form and back. Times are minutes since midnight, so 540 is 09:00, and a
 * range whose end is not after its start runs on into the next day. A small helper builds
 * schedules from such pairs for the table tests, and the others check defaults, templates and
 * equality.
 */
#include "app/model/Schedule.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/model/SiteList.h"

namespace kestrand {
namespace {

using Ranges = std::vector<std::pair<int, int>>;

// The schedule and its ranges get new random ids on each call, so two calls with the same
// arguments give unequal schedules. A test that needs an equal one has to copy it.
Schedule scheduleWith(std::set<Weekday> days, const Ranges& ranges) {
    Schedule schedule;
    schedule.id = Uuid::random();
    schedule.days = std::move(days);
    for (const auto& [start, end] : ranges) schedule.times.push_back(TimeRange::withNewID(TimeOfDay(start), TimeOfDay(end)));
    return schedule;
}

// An en dash, written as an escape so that it is not mistaken for a hyphen in the expected texts.
const std::string dash = "\u2013";

TEST(ScheduleTest, DaysTexts) {
    using W = Weekday;
    struct Case {
        std::set<Weekday> days;
        std::string text;
    };
    const std::vector<Case> cases{
        {{W::monday, W::tuesday, W::wednesday, W::thursday, W::friday, W::saturday, W::sunday}, "Every day"},
        {Weekday::weekdays(), "Weekdays"},
        {Weekday::weekend(), "Weekends"},
        {{}, "No days"},
        {{W::monday, W::tuesday}, "Mon, Tue"},
        {{W::friday, W::wednesday, W::monday}, "Mon, Wed, Fri"},
        {{W::sunday}, "Sun"},
        {{W::saturday, W::sunday, W::monday}, "Mon, Sat, Sun"},
        {{W::monday, W::tuesday, W::wednesday, W::thursday, W::friday, W::saturday}, "Mon, Tue, Wed, Thu, Fri, Sat"},
    };
    // A set gets a group name only when it matches the group exactly: Saturday, Sunday and Monday
    // are listed one by one, and so are six days. The list runs from Monday on, whatever order the
    // days were given in.
    for (const auto& c : cases) EXPECT_EQ(scheduleWith(c.days, {}).daysText(), c.text) << c.text;
}

TEST(ScheduleTest, TimesTextsAndSummary) {
    struct Case {
        Ranges ranges;
        std::string times;
        std::string shortTimes;
        std::string when;
    };
    const std::vector<Case> cases{
        {{{540, 1020}}, "09:00 " + dash + " 17:00", "09" + dash + "17", "Weekdays 09:00" + dash + "17:00"},
        {{{540, 1050}}, "09:00 " + dash + " 17:30", "09" + dash + "17:30", "Weekdays 09:00" + dash + "17:30"},
        {{{1320, 420}}, "22:00 " + dash + " 07:00", "22" + dash + "07", "Weekdays 22:00" + dash + "07:00"},
        // Only 00:00-00:00 is "All day"; other equal ends run 24 hours from
        // their start, into the next day, like the editor's caption says.
        {{{0, 0}}, "All day", "All day", "Weekdays all day"},
        {{{600, 600}}, "10:00 " + dash + " 10:00", "10" + dash + "10", "Weekdays 10:00" + dash + "10:00"},
        {{{0, 0}, {545, 600}},
         "All day, 09:05 " + dash + " 10:00",
         "All day, 09:05" + dash + "10",
         "Weekdays all day, 09:05" + dash + "10:00"},
        {{}, "", "", "Weekdays "},
    };
    for (const auto& c : cases) {
        const Schedule schedule = scheduleWith(Weekday::weekdays(), c.ranges);
        EXPECT_EQ(schedule.timesText(), c.times);
        // The short form drops ":00" at each end by itself, so 540 to 1050 gives 09 and 17:30. The
        // form below keeps full times but has no spaces round the dash.
        EXPECT_EQ(schedule.shortTimesText(), c.shortTimes);
        EXPECT_EQ(schedule.whenText(), c.when);
    }
}

TEST(ScheduleTest, CoveredTime) {
    struct Case {
        Ranges ranges;
        int minutes;
        std::string text;
    };
    const std::vector<Case> cases{
        {{}, 0, "0m a day"},
        {{{540, 585}}, 45, "45m a day"},
        {{{540, 599}}, 59, "59m a day"},
        {{{540, 600}}, 60, "1h a day"},
        {{{540, 630}}, 90, "1h 30m a day"},
        {{{1320, 420}, {360, 480}}, 600, "10h a day"},
        {{{600, 600}}, 1440, "24h a day"},
        {{{0, 0}}, 1440, "all day"},
        {{{0, 0}, {540, 600}}, 1440, "all day"},
        {{{1, 1}}, 1440, "24h a day"},
        {{{540, 600}, {540, 600}}, 60, "1h a day"},
        {{{0, 720}, {720, 0}}, 1440, "all day"},
        {{{1320, 420}, {420, 1320}}, 1440, "24h a day"},
        {{{0, 720}, {720, 1439}}, 1439, "23h 59m a day"},
        {{{1439, 1}}, 2, "2m a day"},
    };
    for (const auto& c : cases) {
        const Schedule schedule = scheduleWith({}, c.ranges);
        // Overlaps count once. 1320 to 420 covers 120 + 420 = 540 minutes, 360 to 480 covers 120,
        // and they share 60, which leaves 600. 1439 to 1 is one minute on each side of midnight,
        // so 2.
        EXPECT_EQ(schedule.coveredMinutes(), c.minutes) << c.text;
        // A full 1440 minutes has two wordings. In the cases here it reads "all day" when no range
        // runs past midnight and "24h a day" when one does, as with 600 to 600.
        EXPECT_EQ(schedule.coveredTimeText(), c.text);
    }
}

TEST(ScheduleTest, WeeklyTimesSortsTheDays) {
    const Schedule schedule = scheduleWith({Weekday::sunday, Weekday::monday}, {{1320, 420}, {600, 600}});
    const WeeklyTimes times = schedule.weeklyTimes();
    // Days become numbers from 1 for Monday to 7 for Sunday, in rising order. Ranges keep their
    // order, and one that passes midnight is not split.
    EXPECT_EQ(times.days, (std::vector<int>{1, 7}));
    EXPECT_EQ(times.ranges, (std::vector<WeeklyTimes::Range>{{1320, 420}, {600, 600}}));
}

TEST(ScheduleTest, NewDraftDefaults) {
    const Schedule draft = Schedule::newDraft();
    EXPECT_TRUE(draft.name.empty());
    EXPECT_TRUE(draft.listIDs.empty());
    EXPECT_EQ(draft.days, Weekday::weekdays());
    ASSERT_EQ(draft.times.size(), 1u);
    EXPECT_EQ(draft.times[0].start.minutes(), 540);
    EXPECT_EQ(draft.times[0].end.minutes(), 1020);
    EXPECT_EQ(draft.lock, LockMode::soft);
    EXPECT_TRUE(draft.isOn);
    // A second draft must not share ids with the first, not even the id of its time range, or the
    // two could be taken for one schedule.
    const Schedule other = Schedule::newDraft();
    EXPECT_NE(draft.id, other.id);
    EXPECT_NE(draft.times[0].id, other.times[0].id);
    EXPECT_NE(draft.id, Uuid{});
}

TEST(ScheduleTest, TemplatesAreBuiltOnceAndNameTheSocialList) {
    const auto& templates = Schedule::templates();
    struct Expected {
        std::string name;
        std::string days;
        int start;
        int end;
        LockMode lock;
    };
    const std::vector<Expected> expected{
        {"Workday", "Weekdays", 540, 1020, LockMode::soft},
        {"Wind down", "Every day", 1320, 420, LockMode::hard},
        {"Weekend detox", "Weekends", 600, 1080, LockMode::soft},
    };
    ASSERT_EQ(templates.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const Schedule& t = templates[i];
        EXPECT_EQ(t.name, expected[i].name);
        EXPECT_EQ(t.daysText(), expected[i].days);
        ASSERT_EQ(t.times.size(), 1u);
        EXPECT_EQ(t.times[0].start.minutes(), expected[i].start);
        EXPECT_EQ(t.times[0].end.minutes(), expected[i].end);
        EXPECT_EQ(t.lock, expected[i].lock);
        EXPECT_TRUE(t.isOn);
        // Templates refer to the list by its fixed id, so they do not depend on its name.
        EXPECT_EQ(t.listIDs, std::vector<Uuid>{SiteList::socialNetworksID()});
    }
    EXPECT_NE(templates[0].id, templates[1].id);
    EXPECT_NE(templates[1].id, templates[2].id);
    EXPECT_NE(templates[0].id, templates[2].id);
    // A second call hands out the very same values, ids included: a copy of
    // the first call's values stands apart from anything a later call does.
    const std::vector<Schedule> first = templates;
    // Comparing addresses shows that the call returns the same object and not an equal new one.
    // Ids are random, so a rebuilt set would differ.
    EXPECT_EQ(&Schedule::templates(), &templates);
    EXPECT_EQ(Schedule::templates(), first);
}

TEST(ScheduleTest, EqualityCoversEveryFieldAndRangeIds) {
    const Schedule base = scheduleWith(Weekday::weekdays(), {{540, 1020}});
    // Eight equal copies, each then changed in one place, so a field left out of the comparison
    // fails on its own. A new field needs a larger count and a change of its own.
    std::vector<Schedule> changed(8, base);
    changed[0].id = Uuid::random();
    changed[1].name = "Work";
    changed[2].listIDs.push_back(Uuid::random());
    changed[3].days.insert(Weekday::saturday);
    changed[4].times[0].end = TimeOfDay(1021);
    changed[5].lock = LockMode::hard;
    changed[6].isOn = !base.isOn;
    // The same times under a new range id are a different schedule.
    changed[7].times[0].id = Uuid::random();
    for (const auto& other : changed) EXPECT_NE(other, base);
    const Schedule copy = base;
    EXPECT_EQ(copy, base);
    // Equal schedules must hash alike, or unordered containers could not find them.
    EXPECT_EQ(std::hash<Schedule>{}(copy), std::hash<Schedule>{}(base));
}

TEST(ScheduleTest, PlannedScheduleFromTheEditingForm) {
    Schedule schedule = scheduleWith({Weekday::friday, Weekday::monday}, {{1320, 420}});
    schedule.name = "Nights";
    schedule.lock = LockMode::hard;
    schedule.isOn = true;
    schedule.listIDs = {Uuid::random(), Uuid::random()};
    const PlannedSchedule planned = schedule.plannedSchedule({"b.com", "a.com", "b.com"}, {"org.x", "org.x"});
    EXPECT_EQ(planned.id, schedule.id);
    EXPECT_EQ(planned.name, "Nights");
    EXPECT_TRUE(planned.hard);
    EXPECT_TRUE(planned.isOn);
    EXPECT_EQ(planned.times, schedule.weeklyTimes());
    EXPECT_EQ(planned.listIDs, schedule.listIDs);
    EXPECT_TRUE(planned.listNames.empty());
    // Hosts and apps come from the arguments and are sorted with repeats taken out, so b, a, b
    // becomes a, b. List ids keep their order, and list names stay empty here.
    EXPECT_EQ(planned.hosts, (std::vector<std::string>{"a.com", "b.com"}));
    EXPECT_EQ(planned.apps, std::vector<std::string>{"org.x"});
}

TEST(ScheduleTest, FromPlannedScheduleDropsUnknownDaysAndReducesMinutes) {
    PlannedSchedule planned;
    planned.id = Uuid::random();
    planned.name = "Odd";
    planned.hard = false;
    planned.isOn = true;
    planned.listIDs = {Uuid::random()};
    // 0 and 8 lie outside 1 to 7 and are dropped without failing the whole schedule, and the
    // repeated 1 merges in the set. Monday and Sunday are left.
    planned.times.days = {0, 1, 8, 7, 1};
    // Minutes are brought into 0 to 1439 by whole days: 1500 - 1440 = 60 and -90 + 1440 = 1350.
    // The plain C++ remainder would leave -90 negative. The first range ends up as 60 to 60, which
    // is a full 24 hours.
    planned.times.ranges = {{1500, 60}, {-90, 420}, {600, 600}};
    const Schedule schedule = Schedule::fromPlannedSchedule(planned);
    EXPECT_EQ(schedule.id, planned.id);
    EXPECT_EQ(schedule.name, "Odd");
    EXPECT_EQ(schedule.lock, LockMode::soft);
    EXPECT_TRUE(schedule.isOn);
    EXPECT_EQ(schedule.listIDs, planned.listIDs);
    EXPECT_EQ(schedule.days, (std::set<Weekday>{Weekday::monday, Weekday::sunday}));
    ASSERT_EQ(schedule.times.size(), 3u);
    EXPECT_EQ(schedule.times[0].start.minutes(), 60);
    EXPECT_EQ(schedule.times[0].end.minutes(), 60);
    EXPECT_EQ(schedule.times[1].start.minutes(), 1350);
    EXPECT_EQ(schedule.times[1].end.minutes(), 420);
    // Equal ends are enough here, even at 10:00, whereas the text "All day" is kept for 00:00 to
    // 00:00.
    EXPECT_TRUE(schedule.times[2].isAllDay());
    // Planned ranges are given as bare start and end pairs, so each range gets a new id on the way
    // back.
    EXPECT_NE(schedule.times[0].id, schedule.times[1].id);
}

}  // namespace
}  // namespace kestrand
