/*
 * Walks the application folders in order, turns each desktop entry that qualifies into a
 * BlockedApp and returns the apps sorted for the messages locale. The scan reaches files and
 * settings only through the two objects passed in; BlockedApp::scanInstalledApps supplies the ones
 * of the running system. The path kept in each app is what iconName later uses to read the entry
 * again for its icon.
 */
#include "app/model/InstalledApps.h"

#include <unicode/coll.h>
#include <unicode/locid.h>

#include <algorithm>
#include <memory>
#include <unordered_set>

#include "app/model/DesktopEntry.h"
#include "app/model/linux/LinuxDesktopFileSource.h"

namespace kestrand {

namespace {

// "de_AT.UTF-8@euro" -> "de_AT": ICU reads the language and country.
std::string icuLocaleName(std::string_view posix) {
    // Without a dot or an at sign `end` is npos and substr keeps the whole text, so "de_AT" passes
    // unchanged and an empty locale stays empty.
    const auto end = posix.find_first_of(".@");
    return std::string(posix.substr(0, end));
}

std::unique_ptr<icu::Collator> caseInsensitiveCollator(std::string_view locale) {
    UErrorCode status = U_ZERO_ERROR;
    const auto name = icuLocaleName(locale);
    std::unique_ptr<icu::Collator> collator(
        icu::Collator::createInstance(name.empty() ? icu::Locale::getRoot() : icu::Locale(name.c_str()), status));
    // Null is a usable answer: sortByName then compares the names byte by byte.
    if (U_FAILURE(status)) return nullptr;
    collator->setStrength(icu::Collator::SECONDARY);  // ignores case, not accents
    return collator;
}

}  // namespace

std::vector<BlockedApp> BlockedApp::scanInstalledApps() {
    const LinuxDesktopFileSource files;
    return InstalledApps::scan(files, AppScanEnvironment::current());
}

std::vector<BlockedApp> readInstalledApps() { return BlockedApp::scanInstalledApps(); }

std::vector<BlockedApp> InstalledApps::scan(const DesktopFileSource& files, const AppScanEnvironment& environment) {
    const auto locale = environment.messagesLocale();
    std::unordered_set<std::string> claimed;
    std::vector<BlockedApp> apps;
    for (const auto& folder : environment.applicationDirectories()) {
        for (const auto& relative : files.desktopFiles(folder)) {
            auto id = desktopFileID(relative);
            // Tested before the read, so a shadowed file is neither opened nor parsed.
            if (claimed.contains(id)) continue;
            const auto path = folder / relative;
            const auto bytes = files.read(path);
            if (!bytes) continue;
            const auto entry = DesktopEntry::parse(*bytes);
            if (!entry) continue;
            // Claims after the parse but before the listing test, so a broken file leaves the id
            // free while a hidden entry still takes it. The set gets a copy, because the id is
            // moved into the app below.
            claimed.insert(id);
            if (id == ownDesktopFileID || !entry->isListedApplication()) continue;
            apps.push_back(BlockedApp{std::move(id), entry->nameFor(locale), path.string()});
        }
    }
    sortByName(apps, locale);
    return apps;
}

std::string InstalledApps::iconName(const DesktopFileSource& files, const BlockedApp& app) {
    const auto bytes = files.read(app.path);
    if (!bytes) return {};
    const auto entry = DesktopEntry::parse(*bytes);
    return entry ? entry->icon : std::string();
}

std::string InstalledApps::desktopFileID(std::string_view relativePath) {
    std::string id(relativePath);
    std::replace(id.begin(), id.end(), '/', '-');
    return id;
}

void InstalledApps::sortByName(std::vector<BlockedApp>& apps, std::string_view locale) {
    const auto collator = caseInsensitiveCollator(locale);
    std::stable_sort(apps.begin(), apps.end(), [&](const BlockedApp& a, const BlockedApp& b) {
        if (collator) {
            UErrorCode status = U_ZERO_ERROR;
            // Names that differ only in case, such as "Files" and "files", compare as equal here
            // and are ordered by id below, as they are when the comparison fails.
            const auto order = collator->compareUTF8(a.name, b.name, status);
            if (U_SUCCESS(status) && order != UCOL_EQUAL) return order == UCOL_LESS;
        } else if (a.name != b.name) {
            return a.name < b.name;
        }
        return a.bundleID < b.bundleID;
    });
}

}  // namespace kestrand
