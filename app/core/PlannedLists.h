#pragma once
// The service's copy of the user's lists, and the hosts and apps that a
// block or schedule carries from the lists it names. Pure.

#include <string>
#include <vector>

#include "app/model/SiteList.h"
#include "plan/PlannedList.h"
#include "platform/Uuid.h"

namespace kestrand {

// id and name; the enabled sites in order (repeats kept); the bundle ids
// of the enabled apps in order.
PlannedList plannedList(const SiteList& list);
std::vector<PlannedList> plannedLists(const std::vector<SiteList>& lists);

// Whether `planned` equals plannedLists(lists), without building it: the
// 5-second poll asks this of lists that can hold 100,000 entries.
bool equalsPlannedLists(const std::vector<PlannedList>& planned, const std::vector<SiteList>& lists);

struct ListEntries {
    std::vector<std::string> hosts;
    std::vector<std::string> apps;
};

// The union of the hosts and apps of the planned lists whose id is among
// `listIDs`, each sorted ascending without repeats.
ListEntries entriesOfLists(const std::vector<PlannedList>& lists, const std::vector<Uuid>& listIDs);

}  // namespace kestrand
