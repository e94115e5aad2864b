/*
 * Loads and saves the user's lists through a ListFiles object and translates between SiteList in
 * memory and StoredList on disk. Loading merges the stored lists with the built-in ones; a file
 * that cannot be read is moved aside if possible, unless its version is known to be newer. Saving
 * first lets guardExistingFile inspect the file on disk and writes only if it does not object.
 * Built-in lists are stored without their shipped sites, so changed host lists take effect at the
 * next load. The store holds only the built-in lists, so callers pass the whole set to each save.
 */
#include "app/model/ListStore.h"

#include <fmt/format.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <utility>

#include "app/model/StoredFile.h"
#include "app/model/linux/LinuxListFiles.h"
#include "platform/Calendar.h"
#include "platform/JsonRead.h"
#include "platform/Log.h"

namespace kestrand {

namespace {

const Log& log() {
    static const Log instance("lists");
    return instance;
}

// Matches by id alone. The result points into the given vector and is valid only as long as that
// vector is unchanged; null when no list has the id.
const SiteList* builtInWithID(const Uuid& id, const std::vector<SiteList>& builtInLists) {
    for (const SiteList& list : builtInLists) {
        if (list.id == id) return &list;
    }
    return nullptr;
}

bool isAbsolute(const char* path) { return path && path[0] == '/'; }

std::string homeFromPasswordDatabase() {
    struct passwd entry {};
    struct passwd* found = nullptr;
    std::string buffer(16384, '\0');
    // getpwuid_r can return 0 and still leave `found` null when the user has no entry, so both are
    // tested.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir) {
        return {};
    }
    // pw_dir points into `buffer`, which ends with this function; the return value is a string
    // with its own copy.
    return found->pw_dir;
}

}  // namespace

ListStore::ListStore(std::filesystem::path file)
    : ListStore(std::move(file), std::make_shared<LinuxListFiles>(), SiteList::builtInLists(), &Date::now) {}

ListStore::ListStore(std::filesystem::path file, std::shared_ptr<ListFiles> files, std::vector<SiteList> builtInLists,
                     std::function<Date()> clock)
    : file_(std::move(file)),
      files_(std::move(files)),
      builtInLists_(std::move(builtInLists)),
      clock_(std::move(clock)) {}

std::filesystem::path ListStore::defaultFileURL() {
    const char* home = std::getenv("HOME");
    if (isAbsolute(home)) return defaultFileURL(std::getenv("XDG_DATA_HOME"), home);
    // Asked only when HOME is unset or not absolute. If this is empty too, the result is an empty
    // path unless XDG_DATA_HOME is absolute.
    const std::string fromDatabase = homeFromPasswordDatabase();
    return defaultFileURL(std::getenv("XDG_DATA_HOME"), fromDatabase.c_str());
}

std::filesystem::path ListStore::defaultFileURL(const char* xdgDataHome, const char* home) {
    std::filesystem::path dataHome;
    if (isAbsolute(xdgDataHome)) {
        dataHome = xdgDataHome;
    } else if (isAbsolute(home)) {
        dataHome = std::filesystem::path(home) / ".local" / "share";
    } else {
        // No usable folder: an empty path, which loads as no file and fails
        // to save with a clear error instead of writing somewhere unexpected.
        return {};
    }
    // A home of "/home/u" without XDG_DATA_HOME gives "/home/u/.local/share/Kestrand/lists.json".
    return dataHome / "Kestrand" / "lists.json";
}

ListStore::Loaded ListStore::load() const {
    if (const std::size_t removed = files_->removeOrphans(file_)) {
        log().notice("Kestrand removes {} temporary list files left by an earlier run.", removed);
    }
    AtomicFile::ReadResult read = files_->read(file_);
    // A missing file is an ordinary start and reports no problem. It must be told apart here,
    // because other read errors lead to the set-aside below.
    if (read.error && read.error->isNotFound()) return {builtInLists_, std::nullopt};

    std::string reason;
    if (read.error) {
        reason = read.error->message;
    } else {
        // The version is checked before the full decode, and both ways out of this block return,
        // so a newer file never reaches moveAside. A file without a version that can be read goes
        // on to the ordinary decode.
        if (const auto version = StoredFile::versionOf(read.contents); version && *version > StoredFile::currentVersion) {
            try {
                const StoredFile stored = StoredFile::decoded(read.contents);
                log().notice("The list file has version {}; Kestrand reads it but does not overwrite it.", *version);
                return {mergedLists(stored.lists, builtInLists_),
                        fmt::format("The lists come from a newer version of Kestrand (file version {}), so Kestrand "
                                    "shows them but does not save changes to them.",
                                    *version)};
            } catch (const DecodeError& e) {
                log().error("Cannot read the lists: {}", e.what());
                return {builtInLists_,
                        fmt::format("The lists come from a newer version of Kestrand (file version {}) that this "
                                    "version cannot read, so Kestrand leaves the file as it is and shows the "
                                    "built-in lists.",
                                    *version)};
            }
        }
        try {
            const StoredFile stored = StoredFile::decoded(read.contents);
            return {mergedLists(stored.lists, builtInLists_), std::nullopt};
        } catch (const DecodeError& e) {
            reason = e.what();
        }
    }

    log().error("Cannot read the lists: {}", reason);
    // Reached after a read error or a failed decode. The technical reason goes to the log only;
    // the sentence for the user names the file and where it went.
    const AtomicFile::SetAsideResult moved = moveAside();
    if (moved.error) {
        log().error("Cannot move the unreadable lists aside: {}", moved.error->message);
        return {builtInLists_,
                fmt::format("Kestrand cannot read the lists in {} and cannot move that file aside, so it shows the "
                            "built-in lists and keeps the file as it is.",
                            file_.string())};
    }
    log().notice("The unreadable lists are moved aside as {}.", moved.path.string());
    return {builtInLists_, fmt::format("Kestrand cannot read the lists in {}; it moved that file aside as {} and "
                                       "shows the built-in lists.",
                                       file_.string(), moved.path.string())};
}

std::optional<std::string> ListStore::save(const std::vector<SiteList>& lists) const {
    // Must come before the write, since it may move the present file away. If the write then
    // fails, the old content is found under the set-aside name.
    if (auto refusal = guardExistingFile()) {
        log().error("Cannot save the lists: {}", *refusal);
        return refusal;
    }
    StoredFile stored;
    stored.lists.reserve(lists.size());
    for (const SiteList& list : lists) stored.lists.push_back(storedList(list, builtInLists_));
    if (const auto error = files_->write(file_, stored.encoded())) {
        log().error("Cannot save the lists: {}", error->message);
        return error->message;
    }
    return std::nullopt;
}

// None covers three cases: there is no file, this version can decode it, or it could not be read
// and has just been moved aside. The check can therefore change the disk, and it runs at every
// save because the file may have changed since the load.
std::optional<std::string> ListStore::guardExistingFile() const {
    AtomicFile::ReadResult read = files_->read(file_);
    if (read.error && read.error->isNotFound()) return std::nullopt;

    std::string reason;
    if (read.error) {
        reason = read.error->message;
    } else {
        // Refuses a newer file before trying to decode it, so the answer is the same whether or
        // not its layout is readable.
        if (const auto version = StoredFile::versionOf(read.contents); version && *version > StoredFile::currentVersion) {
            return fmt::format("The list file {} comes from a newer version of Kestrand (file version {}), so "
                               "Kestrand does not overwrite it.",
                               file_.string(), *version);
        }
        // Only whether the decode throws matters; the decoded lists are dropped, as the caller's
        // set replaces them.
        try {
            (void)StoredFile::decoded(read.contents);
            return std::nullopt;
        } catch (const DecodeError& e) {
            reason = e.what();
        }
    }

    // The file on disk cannot be read: it may still hold lists that a later
    // version or a person can recover, so it goes aside before it is replaced.
    log().error("Cannot read the lists: {}", reason);
    const AtomicFile::SetAsideResult moved = moveAside();
    if (moved.error) {
        log().error("Cannot move the unreadable lists aside: {}", moved.error->message);
        return fmt::format("Kestrand does not save the lists over {}, which it cannot read and cannot move aside. {}",
                           file_.string(), moved.error->message);
    }
    log().notice("The unreadable lists are moved aside as {}.", moved.path.string());
    return std::nullopt;
}

AtomicFile::SetAsideResult ListStore::moveAside() const {
    return files_->setAside(file_, setAsideName(file_.filename().string(), clock_()));
}

std::string ListStore::setAsideName(const std::string& fileName, Date now) {
    // UTC and zero-padded fields make the names of one file sort by time, also when local clocks
    // are set back.
    const LocalDateTime t = Calendar::utc().components(now);
    return fmt::format("{}.broken-{:04d}{:02d}{:02d}T{:02d}{:02d}{:02d}Z", fileName, t.year, t.month, t.day, t.hour,
                       t.minute, t.second);
}

StoredList ListStore::storedList(const SiteList& list, const std::vector<SiteList>& builtInLists) {
    StoredList stored;
    stored.id = list.id;
    stored.isBuiltIn = list.isBuiltIn;
    if (list.isBuiltIn) {
        const SiteList* builtIn = builtInWithID(list.id, builtInLists);
        // Without a matching built-in list the set is empty, so all sites are stored.
        const std::set<std::string> shipped =
            builtIn ? std::set<std::string>(builtIn->sites.begin(), builtIn->sites.end()) : std::set<std::string>{};
        for (const std::string& site : list.sites) {
            if (!shipped.contains(site)) stored.sites.push_back(site);
        }
    } else {
        stored.name = list.name;
        stored.color = std::string(list.color.rawValue());
        stored.sites = list.sites;
    }
    stored.apps = list.apps;
    // A std::set iterates in byte order, which for UTF-8 is code point order.
    stored.disabledSites.assign(list.disabledSites.begin(), list.disabledSites.end());
    stored.disabledApps.assign(list.disabledApps.begin(), list.disabledApps.end());
    return stored;
}

std::optional<SiteList> ListStore::siteList(const StoredList& stored, const std::vector<SiteList>& builtInLists) {
    if (!stored.isBuiltIn) {
        SiteList list;
        list.id = stored.id;
        list.name = stored.name.value_or("");
        // The mark is not stored; it is derived from the name at each load.
        list.mark = SiteList::Mark::initials(SiteList::initials(list.name));
        // A missing colour and a word that ListColor does not know both become stone, so neither
        // makes the list unusable.
        list.color = stored.color ? ListColor::fromRawValue(*stored.color).value_or(ListColor::stone) : ListColor::stone;
        list.sites = stored.sites;
        list.apps = stored.apps;
        list.disabledSites = std::set<std::string>(stored.disabledSites.begin(), stored.disabledSites.end());
        list.disabledApps = std::set<std::string>(stored.disabledApps.begin(), stored.disabledApps.end());
        list.isBuiltIn = false;
        return list;
    }

    const SiteList* builtIn = builtInWithID(stored.id, builtInLists);
    if (!builtIn) return std::nullopt;
    // The copy brings the current name, mark and colour; the user's part is then laid over it.
    SiteList list = *builtIn;
    const std::set<std::string> shipped(builtIn->sites.begin(), builtIn->sites.end());
    list.sites.clear();
    for (const std::string& site : stored.sites) {
        // Filtered again because a site the user added may have been shipped since. With x.com and
        // b.com stored and a.com and b.com shipped, the result is x.com, a.com, b.com, without a
        // second b.com.
        if (!shipped.contains(site)) list.sites.push_back(site);
    }
    list.sites.insert(list.sites.end(), builtIn->sites.begin(), builtIn->sites.end());
    // Replaces the built-in list's apps instead of adding to them, since storedList writes the
    // full set.
    list.apps = stored.apps;
    // A switched-off entry that the list no longer holds (a host list that
    // dropped it) loses its mark.
    const std::set<std::string> present(list.sites.begin(), list.sites.end());
    list.disabledSites.clear();
    for (const std::string& site : stored.disabledSites) {
        if (present.contains(site)) list.disabledSites.insert(site);
    }
    list.disabledApps = std::set<std::string>(stored.disabledApps.begin(), stored.disabledApps.end());
    return list;
}

std::vector<SiteList> ListStore::mergedLists(const std::vector<StoredList>& stored,
                                             const std::vector<SiteList>& builtInLists) {
    std::vector<SiteList> merged;
    std::set<Uuid> ids;
    for (const StoredList& entry : stored) {
        // A stored built-in list with an unknown id gives none and is left out.
        if (auto list = siteList(entry, builtInLists)) {
            // The id is taken before the list is moved from.
            ids.insert(list->id);
            merged.push_back(std::move(*list));
        }
    }
    for (const SiteList& builtIn : builtInLists) {
        // If the file holds gambling and then a user's list, the result is gambling, the user's
        // list, social, porn.
        if (!ids.contains(builtIn.id)) merged.push_back(builtIn);
    }
    return merged;
}

}  // namespace kestrand
