/*
 * Converts the user's lists to the planned form, compares the two forms, and collects the entries
 * of chosen lists. The comparison walks both sides in place and stops at the first difference, so
 * an unchanged poll builds no second copy. Order and repeats count in the comparison, while the
 * collected entries are sorted and made unique.
 */
#include "app/core/PlannedLists.h"

#include <algorithm>
#include <set>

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

namespace {

// Walks `values` without the disabled ones in step with `planned`. For values a, b, a with b
// disabled, planned a, a matches, but a alone fails at the second a. `key` must return a reference
// to a string inside the value, which avoids a copy per entry.
template <typename Values, typename Key>
bool equalsEnabled(const std::vector<std::string>& planned, const Values& values, const std::set<std::string>& disabled,
                   Key key) {
    auto next = planned.begin();
    for (const auto& value : values) {
        const std::string& entry = key(value);
        if (disabled.contains(entry)) continue;
        if (next == planned.end() || *next != entry) return false;
        ++next;
    }
    // Planned entries left over mean that the service still holds something no longer enabled.
    return next == planned.end();
}

}  // namespace

bool equalsPlannedLists(const std::vector<PlannedList>& planned, const std::vector<SiteList>& lists) {
    // Equal sizes also keep `planned[i]` within range below.
    if (planned.size() != lists.size()) return false;
    for (std::size_t i = 0; i < lists.size(); ++i) {
        const auto& p = planned[i];
        const auto& l = lists[i];
        if (p.id != l.id || p.name != l.name) return false;
        if (!equalsEnabled(p.hosts, l.sites, l.disabledSites, [](const std::string& s) -> const std::string& { return s; })) {
            return false;
        }
        if (!equalsEnabled(p.apps, l.apps, l.disabledApps, [](const BlockedApp& a) -> const std::string& { return a.bundleID; })) {
            return false;
        }
    }
    return true;
}

ListEntries entriesOfLists(const std::vector<PlannedList>& lists, const std::vector<Uuid>& listIDs) {
    ListEntries entries;
    for (const auto& list : lists) {
        // The lists set the walk, so an id that is repeated or matches no list changes nothing.
        if (std::find(listIDs.begin(), listIDs.end(), list.id) == listIDs.end()) continue;
        entries.hosts.insert(entries.hosts.end(), list.hosts.begin(), list.hosts.end());
        entries.apps.insert(entries.apps.end(), list.apps.begin(), list.apps.end());
    }
    // Two chosen lists may share a host, so repeats are removed only after all are gathered.
    entries.hosts = sortedUnique(std::move(entries.hosts));
    entries.apps = sortedUnique(std::move(entries.apps));
    return entries;
}

}  // namespace kestrand
