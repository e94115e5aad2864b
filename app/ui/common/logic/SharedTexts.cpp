/*
 * Builds the short texts for lists and locks, with a fallback where a name is empty. The
 * choiceName and countsLine overloads that take a list hand its name or counts to the plain
 * overloads, so both ways give the same wording.
 */
#include "app/ui/common/logic/SharedTexts.h"

#include "app/model/CountText.h"

namespace kestrand {

std::string SharedTexts::displayName(const SiteList& list) { return list.name.empty() ? "Untitled list" : list.name; }

std::string SharedTexts::choiceName(const SiteList& list) { return choiceName(list.name); }

std::string SharedTexts::choiceName(const std::string& name) { return name.empty() ? "Untitled" : name; }

std::string SharedTexts::countsLine(const SiteList& list) {
    return countsLine(static_cast<std::int64_t>(list.enabledSiteCount()), static_cast<std::int64_t>(list.enabledAppCount()));
}

std::string SharedTexts::countsLine(std::int64_t enabledSites, std::int64_t enabledApps) {
    std::string line = websitesText(enabledSites);
    // Websites are named even at zero, apps only above it.
    if (enabledApps > 0) line += " \u00b7 " + appsText(enabledApps);
    return line;
}

std::string SharedTexts::lockText(LockMode lock) { return lock.isHard() ? "Hard lock" : "Soft lock"; }

}  // namespace kestrand
