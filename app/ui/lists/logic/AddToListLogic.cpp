/*
 * Works out the dialog's texts and choices as pure functions: each takes the list, the reading or
 * the ticks as arguments and returns a new value, keeping no state between calls. The count of
 * newAddresses feeds the button title, canAdd and the summary, so these agree only when the caller
 * passes the same count to them. heldApps likewise supplies the set that toggledChoice checks.
 */
#include "app/ui/lists/logic/AddToListLogic.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <iterator>

#include "app/model/CountText.h"
#include "app/ui/common/logic/SharedTexts.h"
#include "app/ui/lists/logic/TextSearch.h"
#include "platform/Text.h"

namespace kestrand {

std::string AddToListLogic::dialogTitle(const SiteList& list) {
    return "Add to \u201c" + SharedTexts::displayName(list) + "\u201d";
}

std::vector<std::string> AddToListLogic::newAddresses(const SiteList& list, const WebsiteAddress::Reading& reading) {
    const std::set<std::string> held(list.sites.begin(), list.sites.end());
    std::vector<std::string> fresh;
    // Addresses are compared with the list only, not with each other, so a repeat within the
    // reading would stay.
    std::copy_if(reading.addresses.begin(), reading.addresses.end(), std::back_inserter(fresh),
                 [&](const std::string& a) { return !held.contains(a); });
    return fresh;
}

std::set<std::string> AddToListLogic::heldApps(const SiteList& list) {
    std::set<std::string> held;
    for (const auto& app : list.apps) held.insert(app.bundleID);
    return held;
}

std::string AddToListLogic::addButtonTitle(std::size_t newCount, std::size_t chosenCount) {
    std::vector<std::string> parts;
    // A count of zero adds no part, so " and " appears only when both kinds are present.
    if (newCount >= 1) parts.push_back(websitesText(static_cast<std::int64_t>(newCount)));
    if (chosenCount >= 1) parts.push_back(appsText(static_cast<std::int64_t>(chosenCount)));
    if (parts.empty()) return "Add";
    return "Add " + fmt::format("{}", fmt::join(parts, " and "));
}

bool AddToListLogic::canAdd(std::size_t newCount, std::size_t chosenCount) { return newCount > 0 || chosenCount > 0; }

std::string AddToListLogic::websitesSummary(std::string_view text, const WebsiteAddress::Reading& reading,
                                            std::size_t newCount) {
    // Text of nothing but whitespace counts as empty and gets the hint instead of "0 new".
    if (text::trimmed(text).empty()) return "Paste as many addresses as you like.";
    std::vector<std::string> parts{fmt::format("{} new", newCount)};
    // The test also keeps the unsigned subtraction from wrapping. With 5 addresses read and 3 of
    // them new, the part says "2 already in the list".
    if (reading.addresses.size() > newCount) {
        parts.push_back(fmt::format("{} already in the list", reading.addresses.size() - newCount));
    }
    if (!reading.skipped.empty()) parts.push_back(fmt::format("{} not an address", reading.skipped.size()));
    return fmt::format("{}", fmt::join(parts, " \u00b7 "));
}

bool AddToListLogic::summaryIsAccent(std::string_view text, std::size_t newCount) {
    return newCount == 0 && !text.empty();
}

std::vector<BlockedApp> AddToListLogic::filteredApps(const std::vector<BlockedApp>& apps, std::string_view search,
                                                     std::string_view locale) {
    const std::string q = TextSearch::trimmedSpacesAndTabs(search);
    if (q.empty()) return apps;
    std::vector<BlockedApp> kept;
    std::copy_if(apps.begin(), apps.end(), std::back_inserter(kept),
                 [&](const BlockedApp& app) { return TextSearch::containsIgnoringCase(app.name, q, locale); });
    return kept;
}

std::string AddToListLogic::appsMessage(bool isReading, std::size_t appCount, std::size_t filteredCount) {
    // The order matters: before the scan ends the app count may be zero without meaning that none
    // were found, and with no apps the filtered count is zero too, which would wrongly say
    // "Nothing matches."
    if (isReading) return "Reading your apps\u2026";
    if (appCount == 0) return "Kestrand found no apps.";
    if (filteredCount == 0) return "Nothing matches.";
    return {};
}

std::set<std::string> AddToListLogic::toggledChoice(std::set<std::string> chosen, const std::set<std::string>& held,
                                                    const std::string& bundleID) {
    if (held.contains(bundleID)) return chosen;
    // erase returns how many ids it removed; zero means the app was not ticked, so it is ticked
    // now.
    if (!chosen.erase(bundleID)) chosen.insert(bundleID);
    return chosen;
}

std::vector<BlockedApp> AddToListLogic::chosenApps(const std::vector<BlockedApp>& apps,
                                                   const std::set<std::string>& chosen) {
    std::vector<BlockedApp> picked;
    // Walking the apps rather than the ticks keeps the reading order, and a ticked id with no app
    // behind it drops out.
    std::copy_if(apps.begin(), apps.end(), std::back_inserter(picked),
                 [&](const BlockedApp& app) { return chosen.contains(app.bundleID); });
    return picked;
}

}  // namespace kestrand
