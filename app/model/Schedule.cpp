/*
 * Builds schedules, words them as text and converts them to and from the form the service takes.
 * Ranges are clock minutes that may run past midnight and may overlap, so the covered time is
 * found by marking minutes in a bitset instead of adding lengths. coveredTimeText() rests on the
 * two coverage methods, the range texts on joinedRanges(). plannedSchedule() and
 * fromPlannedSchedule() are not exact inverses: hosts and apps are not read back, and ranges get
 * new ids.
 */
#include "app/model/Schedule.h"

#include "app/model/SortedUnique.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bitset>

#include "app/model/SiteList.h"
#include "app/model/ValueHash.h"

namespace kestrand {

namespace {

constexpr const char* enDash = "\u2013";

std::set<Weekday> allDays() {
    const auto cases = Weekday::allCases();
    return std::set<Weekday>(cases.begin(), cases.end());
}

// Draws a new schedule id and a new range id on each call. An end below the start, as in 1320 to
// 420, stands for 22:00 until 07:00 the next morning.
Schedule scheduleTemplate(std::string name, std::set<Weekday> days, int start, int end, LockMode lock) {
    Schedule schedule;
    schedule.id = Uuid::random();
    schedule.name = std::move(name);
    schedule.listIDs = {SiteList::socialNetworksID()};
    schedule.days = std::move(days);
    schedule.times = {TimeRange::withNewID(TimeOfDay(start), TimeOfDay(end))};
    schedule.lock = lock;
    schedule.isOn = true;
    return schedule;
}

// The separator goes in only once some text exists, so `part` must return a non-empty text for the
// first range. No ranges give an empty string.
template <typename Part>
std::string joinedRanges(const std::vector<TimeRange>& times, Part part) {
    std::string text;
    for (const TimeRange& range : times) {
        if (!text.empty()) text += ", ";
        text += part(range);
    }
    return text;
}

}  // namespace

WeeklyTimes Schedule::weeklyTimes() const {
    WeeklyTimes weekly;
    // A set of Weekday is already in ascending day order without repeats.
    for (const Weekday day : days) weekly.days.push_back(day.rawValue());
    // The range ids stay behind here, as the plan knows ranges only by their minutes. An end below
    // its start is passed on as it is.
    for (const TimeRange& range : times) weekly.ranges.push_back({range.start.minutes(), range.end.minutes()});
    return weekly;
}

Schedule Schedule::newDraft() {
    Schedule draft;
    draft.id = Uuid::random();
    draft.days = Weekday::weekdays();
    draft.times = {TimeRange::withNewID(TimeOfDay(540), TimeOfDay(1020))};
    draft.lock = LockMode::soft;
    draft.isOn = true;
    return draft;
}

// The static vector keeps one set of ids for the process, so copies of the same template share
// their id until the caller gives them another.
const std::vector<Schedule>& Schedule::templates() {
    static const std::vector<Schedule> all{
        scheduleTemplate("Workday", Weekday::weekdays(), 540, 1020, LockMode::soft),
        scheduleTemplate("Wind down", allDays(), 1320, 420, LockMode::hard),
        scheduleTemplate("Weekend detox", Weekday::weekend(), 600, 1080, LockMode::soft),
    };
    return all;
}

std::string Schedule::daysText() const {
    // Comparing sizes is enough, because a set holds no repeats and allCases() lists every day.
    if (days.size() == Weekday::allCases().size()) return "Every day";
    if (days == Weekday::weekdays()) return "Weekdays";
    if (days == Weekday::weekend()) return "Weekends";
    if (days.empty()) return "No days";
    std::string text;
    for (const Weekday day : days) {
        if (!text.empty()) text += ", ";
        text += day.shortName();
    }
    return text;
}

std::string Schedule::timesText() const {
    return joinedRanges(times, [](const TimeRange& range) -> std::string {
        if (range.isWholeCalendarDay()) return "All day";
        return fmt::format("{} {} {}", range.start.clockText(), enDash, range.end.clockText());
    });
}

// Differs from timesText() in dropping ":00" and the spaces around the dash: 540 to 1050 reads
// "09–17:30".
std::string Schedule::shortTimesText() const {
    return joinedRanges(times, [](const TimeRange& range) -> std::string {
        if (range.isWholeCalendarDay()) return "All day";
        return range.start.shortClockText() + enDash + range.end.shortClockText();
    });
}

std::string Schedule::whenText() const {
    return daysText() + " " + joinedRanges(times, [](const TimeRange& range) -> std::string {
        if (range.isWholeCalendarDay()) return "all day";
        return range.start.clockText() + enDash + range.end.clockText();
    });
}

// One bit per minute makes overlaps count once: a start of 540 with length 180 and a start of 660
// with length 120 set bits 540 to 779, so 240 and not 300.
int Schedule::coveredMinutes() const {
    std::bitset<TimeOfDay::minutesPerDay> covered;
    for (const TimeRange& range : times) {
        const int length = range.coveredMinutes();
        // TimeOfDay wraps the sum into the day: start 1320 plus 150 is 1470, which sets bit 30.
        for (int k = 0; k < length; ++k) covered.set(TimeOfDay(range.start.minutes() + k).minutes());
    }
    return static_cast<int>(covered.count());
}

bool Schedule::coversWholeCalendarDay() const {
    // Only what lies between the day's midnights: a range that runs past
    // midnight covers the next day's morning, not this one's.
    std::bitset<TimeOfDay::minutesPerDay> covered;
    for (const TimeRange& range : times) {
        const int length = range.coveredMinutes();
        // The second condition stops at midnight instead of wrapping, and keeps the index within
        // the bitset, whose set() throws on a position past the end.
        for (int k = 0; k < length && range.start.minutes() + k < TimeOfDay::minutesPerDay; ++k)
            covered.set(range.start.minutes() + k);
    }
    return covered.all();
}

std::string Schedule::coveredTimeText() const {
    // "all day" only for the calendar day from 00:00 to 00:00, as every
    // other text says; 24 hours from another start read as the hours.
    if (coversWholeCalendarDay()) return "all day";
    // A range of 1440 minutes starting at 22:00 sets every bit in coveredMinutes() but fails the
    // test above, so it reads "24h a day".
    const int covered = coveredMinutes();
    // No ranges end up here as "0m a day". Above that, 600 divides evenly into "10h a day", and 90
    // gives "1h 30m a day".
    if (covered <= 59) return fmt::format("{}m a day", covered);
    if (covered % 60 == 0) return fmt::format("{}h a day", covered / 60);
    return fmt::format("{}h {}m a day", covered / 60, covered % 60);
}

PlannedSchedule Schedule::plannedSchedule(std::vector<std::string> hosts, std::vector<std::string> apps) const {
    PlannedSchedule planned;
    planned.id = id;
    planned.name = name;
    planned.hard = lock.isHard();
    planned.isOn = isOn;
    planned.times = weeklyTimes();
    planned.listIDs = listIDs;
    // Only hosts and apps are sorted; listIDs above keep the order in which they were chosen.
    planned.hosts = sortedUnique(std::move(hosts));
    planned.apps = sortedUnique(std::move(apps));
    return planned;
}

Schedule Schedule::fromPlannedSchedule(const PlannedSchedule& planned) {
    Schedule schedule;
    schedule.id = planned.id;
    schedule.name = planned.name;
    schedule.listIDs = planned.listIDs;
    schedule.lock = LockMode::fromHard(planned.hard);
    schedule.isOn = planned.isOn;
    for (const int number : planned.times.days) {
        // An out-of-range number yields no day and is skipped; a repeated one collapses in the
        // set.
        if (const auto day = Weekday::fromRawValue(number)) schedule.days.insert(*day);
    }
    for (const WeeklyTimes::Range& range : planned.times.ranges) {
        // TimeOfDay reduces the minutes, so an end of 1440 becomes 0, shown as 00:00.
        schedule.times.push_back(TimeRange::withNewID(TimeOfDay(range.start), TimeOfDay(range.end)));
    }
    return schedule;
}

}  // namespace kestrand

// Covers the fields that the defaulted equality compares, so equal schedules hash alike. Each
// container's size goes in before its elements, which marks where one sequence stops and the next
// begins. Lists and ranges are hashed in order, because equality is order-sensitive for them too.
std::size_t std::hash<kestrand::Schedule>::operator()(const kestrand::Schedule& schedule) const noexcept {
    using kestrand::hashCombined;
    std::size_t h = std::hash<kestrand::Uuid>{}(schedule.id);
    h = hashCombined(h, schedule.name);
    h = hashCombined(h, schedule.listIDs.size());
    for (const auto& id : schedule.listIDs) h = hashCombined(h, id);
    // The days hash as a set; std::set iterates in one fixed order.
    h = hashCombined(h, schedule.days.size());
    for (const auto day : schedule.days) h = hashCombined(h, day);
    h = hashCombined(h, schedule.times.size());
    for (const auto& range : schedule.times) h = hashCombined(h, range);
    h = hashCombined(h, schedule.lock);
    h = hashCombined(h, schedule.isOn);
    return h;
}
