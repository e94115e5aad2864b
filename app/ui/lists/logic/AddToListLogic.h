#pragma once
// What the add-to-list dialog decides: which typed addresses are new to the
// list, what the Add button says and whether it works, the websites pane's
// summary line, and the apps pane's filter, messages and ticks.

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/BlockedApp.h"
#include "app/model/SiteList.h"
#include "app/model/WebsiteAddress.h"

namespace kestrand {

class AddToListLogic {
public:
    AddToListLogic() = delete;

    // Add to “<name>”, with "Untitled list" for an empty name.
    static std::string dialogTitle(const SiteList& list);

    // The read addresses the list does not hold (switched-off ones count as
    // held), in reading order.
    static std::vector<std::string> newAddresses(const SiteList& list, const WebsiteAddress::Reading& reading);
    // Bundle ids of the list's apps, switched off or not.
    static std::set<std::string> heldApps(const SiteList& list);

    // "Add", "Add 1 website", "Add 3 websites and 1 app", "Add 2 apps".
    static std::string addButtonTitle(std::size_t newCount, std::size_t chosenCount);
    static bool canAdd(std::size_t newCount, std::size_t chosenCount);

    // "Paste as many addresses as you like." or
    // "2 new · 1 already in the list · 2 not an address".
    static std::string websitesSummary(std::string_view text, const WebsiteAddress::Reading& reading,
                                       std::size_t newCount);
    // The accent colour when the text gives nothing new to add.
    static bool summaryIsAccent(std::string_view text, std::size_t newCount);

    // The apps whose name contains the trimmed search, ignoring case by the
    // locale; all for a blank search.
    static std::vector<BlockedApp> filteredApps(const std::vector<BlockedApp>& apps, std::string_view search,
                                                std::string_view locale);
    // "Reading your apps…", "Kestrand found no apps.", "Nothing matches.",
    // or empty when rows show.
    static std::string appsMessage(bool isReading, std::size_t appCount, std::size_t filteredCount);
    // A held app cannot be ticked; any other is ticked or unticked.
    static std::set<std::string> toggledChoice(std::set<std::string> chosen, const std::set<std::string>& held,
                                               const std::string& bundleID);
    // The ticked apps in the order they were read, hidden by the search or not.
    static std::vector<BlockedApp> chosenApps(const std::vector<BlockedApp>& apps,
                                              const std::set<std::string>& chosen);
};

}  // namespace kestrand
