#include "app/core/PlannedLists.h"

#include <algorithm>

#include "app/model/SortedUnique.h"

namespace kestrand {

PlannedList plannedList(const SiteList& list) {
    return PlannedList{list.id, list.name, list.enabledSites(), list.enabledAppIDs()};
}

std::vector<PlannedList> plannedLists(const std::vector<SiteList>& lists) {
    std::vector<PlannedList> planned;
    planned.reserve(lists.size());
    for (const auto& list : lists) planned.push_back(plannedList(list));
    return planned;
}

ListEntries entriesOfLists(const std::vector<PlannedList>& lists, const std::vector<Uuid>& listIDs) {
    ListEntries entries;
    for (const auto& list : lists) {
        if (std::find(listIDs.begin(), listIDs.end(), list.id) == listIDs.end()) continue;
        entries.hosts.insert(entries.hosts.end(), list.hosts.begin(), list.hosts.end());
        entries.apps.insert(entries.apps.end(), list.apps.begin(), list.apps.end());
    }
    entries.hosts = sortedUnique(std::move(entries.hosts));
    entries.apps = sortedUnique(std::move(entries.apps));
    return entries;
}

}  // namespace kestrand
