#include "plan/BlockPlan.h"

#include <algorithm>

#include "plan/HostMatcher.h"
#include "platform/Calendar.h"

namespace kestrand {

namespace {

// Entries are stored as the user's lists hold them; the host asked about is
// usually the normal form a matcher returned. Comparing normal forms on both
// sides makes "www.x.com", "X.com" and "x.com." all answer for "x.com".
bool listsHost(const std::vector<std::string>& hosts, const std::string& normalHost) {
    return std::any_of(hosts.begin(), hosts.end(),
                       [&](const std::string& entry) { return HostMatcher::normalizedHost(entry) == normalHost; });
}

void keepLater(std::optional<Date>& latest, Date candidate) {
    if (!latest || candidate > *latest) latest = candidate;
}

}  // namespace

std::vector<PlannedBlock> BlockPlan::runningBlocks(Date at) const {
    std::vector<PlannedBlock> running;
    for (const auto& block : blocks) {
        if (block.runs(at)) running.push_back(block);
    }
    return running;
}

std::vector<PlannedSchedule> BlockPlan::activeSchedules(Date at) const {
    std::vector<PlannedSchedule> active;
    for (const auto& schedule : schedules) {
        if (!schedule.isOn) continue;
        // The zone is read anew for each schedule, so a zone change between
        // two calls takes effect at once.
        if (schedule.times.currentWindow(at, Calendar::current())) active.push_back(schedule);
    }
    return active;
}

std::set<std::string> BlockPlan::blockedHosts(Date at) const {
    std::set<std::string> hosts;
    for (const auto* list : blockedHostLists(at)) hosts.insert(list->begin(), list->end());
    return hosts;
}

std::vector<const std::vector<std::string>*> BlockPlan::blockedHostLists(Date at) const {
    std::vector<const std::vector<std::string>*> lists;
    for (const auto& block : blocks) {
        if (block.runs(at)) lists.push_back(&block.hosts);
    }
    for (const auto& schedule : schedules) {
        if (!schedule.isOn) continue;
        if (schedule.times.currentWindow(at, Calendar::current())) lists.push_back(&schedule.hosts);
    }
    return lists;
}

std::optional<Date> BlockPlan::blockedUntil(const std::string& host, Date at) const {
    const std::string normalHost = HostMatcher::normalizedHost(host);
    std::optional<Date> latest;
    for (const auto& block : blocks) {
        if (!block.runs(at) || !listsHost(block.hosts, normalHost)) continue;
        // A block without end keeps the host blocked for good.
        if (!block.end) return std::nullopt;
        keepLater(latest, *block.end);
    }
    for (const auto& schedule : schedules) {
        if (!schedule.isOn || !listsHost(schedule.hosts, normalHost)) continue;
        if (const auto window = schedule.times.currentWindow(at, Calendar::current())) {
            keepLater(latest, window->end);
        }
    }
    return latest;
}

bool BlockPlan::holdsHardLock(Date beyond, Date at) const {
    for (const auto& block : blocks) {
        if (block.hard && block.runs(at) && (!block.end || *block.end > beyond)) return true;
    }
    for (const auto& schedule : schedules) {
        if (!schedule.hard || !schedule.isOn) continue;
        const auto window = schedule.times.currentWindow(at, Calendar::current());
        if (window && window->end > beyond) return true;
    }
    return false;
}

std::optional<Date> BlockPlan::nextChange(Date after) const {
    std::vector<Date> changes;
    for (const auto& block : blocks) {
        if (block.runs(after) && block.end) changes.push_back(*block.end);
    }
    for (const auto& schedule : schedules) {
        if (!schedule.isOn) continue;
        // Active or not, hard or soft: its next window start or end.
        if (const auto boundary = schedule.times.nextBoundary(after, Calendar::current())) {
            changes.push_back(*boundary);
        }
    }
    return earliestDate(changes);
}

}  // namespace kestrand
