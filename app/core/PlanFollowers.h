#pragma once
// What the state object passes a new plan on to, besides the filter
// installer: the block page (which replaces blocked tabs) and the schedule
// notifier. They live beside the state object; it knows them only by
// these two small interfaces and never owns them.

#include <vector>

#include "app/model/Schedule.h"
#include "app/model/SiteList.h"
#include "plan/BlockPlan.h"

namespace kestrand {

class BlockPageUpdates {
public:
    virtual ~BlockPageUpdates() = default;
    // A plan the service reported, and the refresh ticker's wake-ups.
    virtual void update(const BlockPlan& plan) = 0;
};

class ScheduleUpdates {
public:
    virtual ~ScheduleUpdates() = default;
    // The schedules in editing form and the lists, for the notification
    // texts.
    virtual void update(const std::vector<Schedule>& schedules, const std::vector<SiteList>& lists) = 0;
};

}  // namespace kestrand
