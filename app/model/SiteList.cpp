/*
 * Supplies the built-in lists and the operations on the user's own ones. The built-in lists are
 * assembled once from fixed ids and host-list files, then shared by reference. Switching an entry
 * off leaves it in its list and records its text or bundle id in a separate set, so the enabled
 * views are computed by looking each entry up there. Removal has to touch both places.
 */
#include "app/model/SiteList.h"

#include <algorithm>

#include "app/model/HostLists.h"
#include "platform/Text.h"

namespace kestrand {

namespace {

// Fixed ids tie the user's stored additions and the blocks and schedules
// that name a built-in list to it across launches and versions.
constexpr std::string_view socialNetworksIDText = "D64E48F9-BF0E-483A-8655-C83C82F8C1E0";
constexpr std::string_view adultSitesIDText = "DD2FC22E-221B-4026-B77B-E43B619AC52F";
constexpr std::string_view gamblingIDText = "5D33FE33-FCB8-40F9-9C6C-50FBCAEE2C7E";

Uuid fixedID(std::string_view text) {
    // The texts above are well-formed; value() would throw only if one of
    // them were edited into something that is not a UUID.
    return Uuid::parse(text).value();
}

SiteList builtInList(const Uuid& id, std::string name, std::string symbol, ListColor color,
                     std::string_view resource) {
    SiteList list;
    list.id = id;
    list.name = std::move(name);
    list.mark = SiteList::Mark::symbol(std::move(symbol));
    list.color = color;
    list.sites = SiteList::readHostList(resource);
    list.isBuiltIn = true;
    return list;
}

// Mixes one value into the running seed. The shifted copies of the seed make the result depend on
// order, so the same values in another sequence generally hash differently; unsigned overflow
// simply wraps.
void combine(std::size_t& seed, std::size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2);
}

}  // namespace

// Initialised on the first call, which lets builtInLists() and the schedule templates use the id
// whatever the order in which static objects are set up.
const Uuid& SiteList::socialNetworksID() {
    static const Uuid id = fixedID(socialNetworksIDText);
    return id;
}

const Uuid& SiteList::adultSitesID() {
    static const Uuid id = fixedID(adultSitesIDText);
    return id;
}

const Uuid& SiteList::gamblingID() {
    static const Uuid id = fixedID(gamblingIDText);
    return id;
}

// The host files are read during the first call only, so a file changed later has no effect until
// the next launch.
const std::vector<SiteList>& SiteList::builtInLists() {
    static const std::vector<SiteList> lists{
        builtInList(socialNetworksID(), "Social networks", "person.2.fill", ListColor::teal,
                    HostLists::social),
        builtInList(adultSitesID(), "Adult sites", "eye.slash.fill", ListColor::rose, HostLists::porn),
        builtInList(gamblingID(), "Gambling", "dice.fill", ListColor::amber, HostLists::gambling),
    };
    return lists;
}

std::vector<std::string> SiteList::readHostList(std::string_view resource) {
    return HostLists::read(HostLists::fileFor(resource, HostLists::resourceDirectory()));
}

// Walks the name word by word and stops after two. "my news feed" takes "m" from 0 to 2 and "n"
// from 3 to 7, then returns "MN". Working on graphemes keeps an accented letter or an emoji whole.
// An empty or all-space name gives an empty string.
std::string SiteList::initials(std::string_view name) {
    std::string letters;
    int words = 0;
    std::size_t pos = 0;
    while (pos < name.size() && words < 2) {
        // For the last word find() returns npos, which min() turns into the end of the name.
        const std::size_t end = std::min(name.find(' ', pos), name.size());
        // Leading or doubled spaces make end equal pos; such a gap is stepped over and does not
        // count as a word.
        if (end > pos) {
            const auto characters = text::graphemes(name.substr(pos, end - pos));
            if (!characters.empty()) letters += characters.front();
            ++words;
        }
        pos = end + 1;
    }
    return text::upper(letters);
}

// The position is the current number of own lists, so with two of them the next takes position 2.
// Deleting a list lowers the count, and a colour still in use can come up again.
ListColor SiteList::colorForNewList(const std::vector<SiteList>& lists) {
    const auto own = std::count_if(lists.begin(), lists.end(), [](const SiteList& l) { return !l.isBuiltIn; });
    return ListColor::atPosition(static_cast<std::size_t>(own));
}

SiteList SiteList::newOwnList(const std::vector<SiteList>& lists, Uuid id) {
    SiteList list;
    list.id = id;
    list.mark = Mark::initials("");
    list.color = colorForNewList(lists);
    return list;
}

// Clearing the switched-off mark matters because it is kept by text: a leftover one would make the
// same site start out disabled when added again.
void SiteList::removeSite(std::string_view site) {
    std::erase_if(sites, [&](const std::string& s) { return s == site; });
    disabledSites.erase(std::string(site));
}

void SiteList::removeApp(std::string_view bundleID) {
    std::erase_if(apps, [&](const BlockedApp& a) { return a.bundleID == bundleID; });
    disabledApps.erase(std::string(bundleID));
}

std::size_t SiteList::enabledSiteCount() const { return enabledSites().size(); }

std::size_t SiteList::enabledAppCount() const { return enabledAppIDs().size(); }

// The lookup is by text, so one mark switches off every duplicate of an entry, while enabled
// duplicates all stay in the result and in enabledSiteCount().
std::vector<std::string> SiteList::enabledSites() const {
    std::vector<std::string> out;
    for (const auto& s : sites) {
        if (!disabledSites.contains(s)) out.push_back(s);
    }
    return out;
}

std::vector<std::string> SiteList::enabledAppIDs() const {
    std::vector<std::string> out;
    for (const auto& a : apps) {
        if (!disabledApps.contains(a.bundleID)) out.push_back(a.bundleID);
    }
    return out;
}

}  // namespace kestrand

// Follows the defaulted equality: sites and apps are hashed in display order, since reordering
// them makes lists unequal.
std::size_t std::hash<kestrand::SiteList>::operator()(const kestrand::SiteList& list) const noexcept {
    using kestrand::combine;
    std::hash<std::string> text;
    std::size_t seed = std::hash<kestrand::Uuid>{}(list.id);
    combine(seed, text(list.name));
    combine(seed, static_cast<std::size_t>(list.mark.kind));
    combine(seed, text(list.mark.text));
    combine(seed, std::hash<kestrand::ListColor>{}(list.color));
    combine(seed, list.sites.size());
    for (const auto& s : list.sites) combine(seed, text(s));
    combine(seed, list.apps.size());
    for (const auto& a : list.apps) {
        combine(seed, text(a.bundleID));
        combine(seed, text(a.name));
        combine(seed, text(a.path));
    }
    // A std::set iterates in sorted order, so equal sets feed the seed equally however they were
    // filled.
    for (const auto& s : list.disabledSites) combine(seed, text(s));
    for (const auto& s : list.disabledApps) combine(seed, text(s));
    combine(seed, list.isBuiltIn ? 1 : 0);
    return seed;
}
