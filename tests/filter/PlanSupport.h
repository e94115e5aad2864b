/*
 * Builds the times, blocks and schedules the filter tests share, so that a test states just its
 * hosts and times. A plan from planBlocking has one block without an end that began at 09:30, an
 * hour before mondayMorning, so it has already started at clockAt(mondayMorning).
 */
#pragma once
// Small plans for the filter tests.

#include <optional>
#include <string>
#include <vector>

#include "filter/ClockReading.h"
#include "plan/BlockPlan.h"

namespace kestrand::test {

// 2024-01-01 (a Monday) 10:30:00 UTC.
inline constexpr Date mondayMorning = Date::fromUnix(1704105000);

inline ClockReading clockAt(Date wall, double monotonicSeconds = 0) {
    // Monotonic time starts 1000 seconds in, so a test can also step back before its first
    // reading: clockAt(wall, 2.5) reads 1002.5 s, clockAt(wall, -10) reads 990 s.
    return ClockReading{wall, MonotonicTime{} + std::chrono::duration_cast<MonotonicTime::duration>(
                                                   std::chrono::duration<double>(1000.0 + monotonicSeconds))};
}

inline PlannedBlock block(std::vector<std::string> hosts, Date start, std::optional<Date> end = {}) {
    PlannedBlock b;
    b.id = Uuid::random();
    b.name = "Test block";
    b.start = start;
    b.end = end;
    b.hosts = std::move(hosts);
    return b;
}

// Every day from `startMinute` to `endMinute` after local midnight.
inline PlannedSchedule dailySchedule(std::vector<std::string> hosts, int startMinute, int endMinute) {
    PlannedSchedule s;
    s.id = Uuid::random();
    s.name = "Test schedule";
    s.isOn = true;
    s.times.days = {1, 2, 3, 4, 5, 6, 7};
    s.times.ranges = {WeeklyTimes::Range{startMinute, endMinute}};
    s.hosts = std::move(hosts);
    return s;
}

inline BlockPlan planBlocking(std::vector<std::string> hosts, Date start = mondayMorning.adding(-3600)) {
    BlockPlan plan;
    plan.blocks.push_back(block(std::move(hosts), start));
    return plan;
}

}  // namespace kestrand::test
