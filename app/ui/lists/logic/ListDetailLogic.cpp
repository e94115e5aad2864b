/*
 * Works out, from a list and a lock flag, what the list detail shows and what it may change, with
 * no state kept between calls. Changes are made on a copy that is returned, so nothing happens
 * until the caller stores the result. Among the changes only the rename tests the lock itself; the
 * switching or removing of an entry leaves that test to the caller, which ListDetailModel makes
 * first.
 */
#include "app/ui/lists/logic/ListDetailLogic.h"

#include "app/ui/common/logic/SharedTexts.h"
#include "app/ui/lists/logic/TextSearch.h"
#include "platform/Text.h"

namespace kestrand {

namespace {

// The lock is tested first, so it hides the action in both kinds of list. An own list ignores
// isDisabled.
std::optional<std::string> actionTitle(const SiteList& list, bool isDisabled, bool isLocked) {
    if (isLocked) return std::nullopt;
    if (!list.isBuiltIn) return "Remove";
    return isDisabled ? "Enable" : "Disable";
}

// erase returns the number of elements taken out: 1 means the entry was off and is now on again, 0
// means it was on and has to go into the set.
void toggle(std::set<std::string>& switchedOff, const std::string& entry) {
    if (!switchedOff.erase(entry)) switchedOff.insert(entry);
}

}  // namespace

bool ListDetailLogic::isEmpty(const SiteList& list) { return list.sites.empty() && list.apps.empty(); }

ListDetailLogic::HeaderAction ListDetailLogic::headerAction(const SiteList& list, bool isLocked) {
    if (isLocked) return HeaderAction::lockNote;
    return isEmpty(list) ? HeaderAction::nothing : HeaderAction::addButton;
}

std::string ListDetailLogic::madeByLine(const SiteList& list) {
    return std::string(list.isBuiltIn ? "Made by Kestrand" : "Made by you") + " \u00b7 " + SharedTexts::countsLine(list);
}

std::string ListDetailLogic::lockNoteText(std::string_view blockName) {
    return "Locked by \u201c" + std::string(blockName) + "\u201d";
}

std::string ListDetailLogic::lockNoteHelp() {
    return "A running block uses this list. You can change the list when the block ends.";
}

bool ListDetailLogic::canRename(const SiteList& list, bool isLocked) { return !list.isBuiltIn && !isLocked; }

bool ListDetailLogic::namesOnShow(const SiteList& list) { return !list.isBuiltIn && list.name.empty(); }

std::optional<SiteList> ListDetailLogic::committedName(const SiteList& list, std::string_view draftName,
                                                       bool isLocked) {
    if (isLocked) return std::nullopt;
    SiteList named = list;
    named.name = text::trimmed(draftName);
    // Runs after the name is trimmed, since the initials come from the new name. A built-in list
    // keeps its mark.
    if (!named.isBuiltIn) named.mark = SiteList::Mark::initials(SiteList::initials(named.name));
    return named;
}

std::vector<std::string> ListDetailLogic::visibleSites(const SiteList& list, std::string_view search) {
    // Only the search text is lowered, so a match relies on entries being stored in lower case: "
    // Exam" becomes "exam" and finds "example.com".
    const std::string q = text::lower(TextSearch::trimmedSpacesAndTabs(search));
    if (q.empty()) return list.sites;
    std::vector<std::string> visible;
    for (const auto& site : list.sites) {
        if (site.find(q) != std::string::npos) visible.push_back(site);
    }
    return visible;
}

std::vector<BlockedApp> ListDetailLogic::visibleApps(const SiteList& list, std::string_view search,
                                                     std::string_view locale) {
    const std::string q = TextSearch::trimmedSpacesAndTabs(search);
    if (q.empty()) return list.apps;
    std::vector<BlockedApp> visible;
    for (const auto& app : list.apps) {
        if (TextSearch::containsIgnoringCase(app.name, q, locale)) visible.push_back(app);
    }
    return visible;
}

ListDetailLogic::EntryRow ListDetailLogic::websiteRow(const SiteList& list, const std::string& site, bool isLocked) {
    const bool isDisabled = list.disabledSites.contains(site);
    return {!isDisabled, actionTitle(list, isDisabled, isLocked)};
}

ListDetailLogic::EntryRow ListDetailLogic::appRow(const SiteList& list, const BlockedApp& app, bool isLocked) {
    const bool isDisabled = list.disabledApps.contains(app.bundleID);
    return {!isDisabled, actionTitle(list, isDisabled, isLocked)};
}

SiteList ListDetailLogic::toggledOrRemovedSite(SiteList list, const std::string& site) {
    if (list.isBuiltIn) {
        // The entry stays in list.sites and only its switched-off state changes, so its row
        // remains and can offer "Enable" next.
        toggle(list.disabledSites, site);
    } else {
        list.removeSite(site);
    }
    return list;
}

SiteList ListDetailLogic::toggledOrRemovedApp(SiteList list, const std::string& bundleID) {
    if (list.isBuiltIn) {
        toggle(list.disabledApps, bundleID);
    } else {
        list.removeApp(bundleID);
    }
    return list;
}

}  // namespace kestrand
