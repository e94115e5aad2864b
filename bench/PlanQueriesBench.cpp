// The plan queries the filter and the app run on every recomputation: the
// blocked-host set and the next change, over a large plan.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "plan/BlockPlan.h"
#include "platform/Calendar.h"

using namespace kestrand;

namespace {

// Builds a plan of 1,000 blocks and 200 schedules around a given moment and times two queries on
// it, plus the calendar lookup on its own. Both queries ask about the same fixed New York moment
// in every iteration, with the calendar's zone pinned to match, so the machine's own zone and
// clock do not change the work. The plan is built once per benchmark run, before the timed loop.
BlockPlan largePlan(Date now) {
    // The fixed seed repeats the same ends, days and ranges in every run; only the ids differ.
    // Adding or reordering a draw changes all the values after it.
    std::mt19937 random(7);
    BlockPlan plan;
    for (int i = 0; i < 1000; ++i) {
        PlannedBlock block;
        block.id = Uuid::random();
        block.name = "Block " + std::to_string(i);
        block.hard = i % 3 == 0;
        block.start = now.adding(-3600.0);
        // A quarter without end, the rest ending over the next week (some already ended).
        if (i % 4 != 0) block.end = now.adding(static_cast<double>(random() % 700'000) - 50'000.0);
        for (int h = 0; h < 10; ++h) block.hosts.push_back("host" + std::to_string(i * 10 + h) + ".example");
        plan.blocks.push_back(std::move(block));
    }
    for (int i = 0; i < 200; ++i) {
        PlannedSchedule schedule;
        schedule.id = Uuid::random();
        schedule.name = "Schedule " + std::to_string(i);
        schedule.hard = i % 5 == 0;
        // Every tenth schedule is off, 20 of 200; these are all hard ones too, as multiples of 10
        // are also multiples of 5.
        schedule.isOn = i % 10 != 0;
        for (int d = 1; d <= 7; ++d) {
            // Each day is kept with even odds, so a schedule can end up with no days at all.
            if (random() % 2 == 0) schedule.times.days.push_back(d);
        }
        const int ranges = 1 + static_cast<int>(random() % 3);
        for (int r = 0; r < ranges; ++r) {
            // Both values run from 0 to 1439 and are drawn independently, so a range may start
            // after it ends, such as 1320 to 360, and ranges may overlap.
            schedule.times.ranges.push_back(
                {static_cast<int>(random() % 1440), static_cast<int>(random() % 1440)});
        }
        for (int h = 0; h < 20; ++h) schedule.hosts.push_back("sched" + std::to_string(i * 20 + h) + ".example");
        plan.schedules.push_back(std::move(schedule));
    }
    return plan;
}

// Pins the process-wide zone source for its lifetime and puts an empty one back on destruction, so
// it must outlive the queries it serves.
struct FixedZone {
    FixedZone() { Calendar::setZoneSource([] { return std::string("America/New_York"); }); }
    ~FixedZone() { Calendar::setZoneSource({}); }
};

void BM_BlockedHosts(benchmark::State& state) {
    FixedZone zone;
    const Date now = *Calendar::inZone("America/New_York").date(2024, 5, 8, 10, 30);
    const BlockPlan plan = largePlan(now);
    for (auto _ : state) {
        auto hosts = plan.blockedHosts(now);
        benchmark::DoNotOptimize(hosts);
    }
}
BENCHMARK(BM_BlockedHosts)->Unit(benchmark::kMillisecond);

void BM_NextChange(benchmark::State& state) {
    FixedZone zone;
    const Date now = *Calendar::inZone("America/New_York").date(2024, 5, 8, 10, 30);
    const BlockPlan plan = largePlan(now);
    for (auto _ : state) {
        auto next = plan.nextChange(now);
        benchmark::DoNotOptimize(next);
    }
}
BENCHMARK(BM_NextChange)->Unit(benchmark::kMillisecond);

// The calendar facade alone, read afresh as every schedule query does.
void BM_CurrentCalendar(benchmark::State& state) {
    // No FixedZone here, so this times the lookup with whatever zone source is in force by
    // default.
    for (auto _ : state) {
        auto calendar = Calendar::current();
        benchmark::DoNotOptimize(calendar);
    }
}
BENCHMARK(BM_CurrentCalendar);

}  // namespace
