#pragma once
// The user's lists in one JSON file, $XDG_DATA_HOME/Kestrand/lists.json
// (mode 0600, written whole and atomically). Loading never fails: a missing
// file gives the built-in lists, a file that cannot be read is set aside
// under a dated name and the built-in lists are used.
//
// Nothing the user had is ever lost here:
// - a set-aside never replaces an older set-aside copy (dated names, with
//   "-2", "-3", ... when a name is taken);
// - a save never writes over a file that cannot be read unless that file
//   was set aside first;
// - a file written by a newer Kestrand (a higher "version") is read when
//   its layout is readable, but never overwritten or moved;
// - a failed save is returned as a sentence the app can show.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/model/SiteList.h"
#include "app/model/StoredList.h"
#include "app/model/linux/ListFiles.h"
#include "platform/Date.h"

namespace kestrand {

class ListStore {
public:
    struct Loaded {
        std::vector<SiteList> lists;
        // Set when the file could not be used as it is (set aside, or from
        // a newer Kestrand): a sentence for the user. The lists are usable
        // either way.
        std::optional<std::string> problem;
    };

    // The store of one file on the local file system, with the app's
    // built-in lists and the system clock.
    explicit ListStore(std::filesystem::path file);
    ListStore(std::filesystem::path file, std::shared_ptr<ListFiles> files, std::vector<SiteList> builtInLists,
              std::function<Date()> clock);

    // $XDG_DATA_HOME/Kestrand/lists.json; $XDG_DATA_HOME is
    // ~/.local/share when it is unset, empty or not an absolute path.
    static std::filesystem::path defaultFileURL();
    // The same from given values (either may be null).
    static std::filesystem::path defaultFileURL(const char* xdgDataHome, const char* home);

    const std::filesystem::path& file() const { return file_; }

    // The lists to use: the stored lists merged with the built-in lists.
    Loaded load() const;
    // Writes all lists. None when the file now holds them; otherwise why
    // not (also logged). The lists in memory are the caller's and stay as
    // they are; the next save tries again with the whole set.
    [[nodiscard]] std::optional<std::string> save(const std::vector<SiteList>& lists) const;

    // Sets the file aside as "<name>.broken-<UTC time>", never replacing a
    // file.
    AtomicFile::SetAsideResult moveAside() const;
    // "lists.json.broken-20240310T070000Z": the time in ISO 8601 basic
    // format, UTC.
    static std::string setAsideName(const std::string& fileName, Date now);

    // The merge rules, pure.
    static StoredList storedList(const SiteList& list, const std::vector<SiteList>& builtInLists);
    // None for a built-in list whose id is not one of the built-in lists.
    static std::optional<SiteList> siteList(const StoredList& stored, const std::vector<SiteList>& builtInLists);
    // The stored lists in file order, then every built-in list the file
    // lacks, in built-in order.
    static std::vector<SiteList> mergedLists(const std::vector<StoredList>& stored,
                                             const std::vector<SiteList>& builtInLists);

private:
    // Why the file may not be replaced now, or none when it may.
    std::optional<std::string> guardExistingFile() const;

    std::filesystem::path file_;
    std::shared_ptr<ListFiles> files_;
    std::vector<SiteList> builtInLists_;
    std::function<Date()> clock_;
};

}  // namespace kestrand
