#pragma once
// Small records shared by the message tests.

#include <nlohmann/json.hpp>

#include "plan/BlockPlan.h"
#include "plan/HardLockRelease.h"
#include "platform/Uuid.h"

namespace kestrand::test {

// 2024-03-10T10:00:00Z in seconds since 2001-01-01.
inline constexpr double tenOClock = 731757600.0;

inline Uuid uuid(const char* text) { return *Uuid::parse(text); }

// One hard block that starts at 10:00:00.750 and one schedule.
inline BlockPlan samplePlan() {
    PlannedBlock block;
    block.id = uuid("6F1C2A34-1B2C-4D5E-8F90-0123456789AB");
    block.name = "Focus";
    block.hard = true;
    block.start = Date{tenOClock + 0.75};
    block.end = Date{tenOClock + 3600.0};
    block.durationAmount = 1;
    block.durationUnit = "hours";
    block.hosts = {"example.com"};
    block.apps = {"org.example.Chat"};

    PlannedSchedule schedule;
    schedule.id = uuid("0F8FAD5B-D9CB-469F-A165-70867728950E");
    schedule.name = "Evenings";
    schedule.isOn = true;
    schedule.times.days = {1, 2, 3};
    schedule.times.ranges = {{1080, 1320}};
    schedule.hosts = {"news.example"};

    return BlockPlan{{block}, {schedule}};
}

inline HardLockRelease sampleRelease() { return HardLockRelease{Date{tenOClock - 86400.0 + 0.5}, 2}; }

// The plan as the ISO 8601 form brings it back: fractions of seconds gone.
inline BlockPlan wholeSeconds(BlockPlan plan) {
    for (auto& block : plan.blocks) {
        block.start = Date{static_cast<double>(static_cast<long long>(block.start.seconds))};
        if (block.end) block.end = Date{static_cast<double>(static_cast<long long>(block.end->seconds))};
    }
    return plan;
}

}  // namespace kestrand::test
