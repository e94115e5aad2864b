#pragma once
// Rules and texts of the list detail: the made-by line, the lock note, the
// rename, the search over the entries and each entry's action.
//
// A list is locked while a running block uses it; the caller asks the app
// state and passes the answer in. A locked list takes no change from here:
// committedName() drops the typed name and the rows offer no action.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/BlockedApp.h"
#include "app/model/SiteList.h"

namespace kestrand {

class ListDetailLogic {
public:
    ListDetailLogic() = delete;

    // What the screen header carries on its trailing side.
    enum class HeaderAction { lockNote, addButton, nothing };
    static HeaderAction headerAction(const SiteList& list, bool isLocked);
    static bool isEmpty(const SiteList& list);

    // "Made by you · 2 websites", "Made by Kestrand · 40 websites · 1 app".
    static std::string madeByLine(const SiteList& list);
    // Locked by “<block name>”
    static std::string lockNoteText(std::string_view blockName);
    static std::string lockNoteHelp();

    // Only the user's own lists are renamed, and not while locked.
    static bool canRename(const SiteList& list, bool isLocked);
    // An own list without a name starts its rename when shown.
    static bool namesOnShow(const SiteList& list);
    // The list with the typed name (trimmed) and, for an own list, the
    // initials of it; none when the list is locked now.
    static std::optional<SiteList> committedName(const SiteList& list, std::string_view draftName, bool isLocked);

    // The websites the search lets through: the trimmed, lower-cased text
    // as a part of the entry; all of them for an empty search.
    static std::vector<std::string> visibleSites(const SiteList& list, std::string_view search);
    // The apps whose name contains the trimmed text, ignoring case by the
    // locale; identifiers and paths are not searched.
    static std::vector<BlockedApp> visibleApps(const SiteList& list, std::string_view search,
                                               std::string_view locale);

    struct EntryRow {
        bool isEnabled = true;
        std::optional<std::string> actionTitle;  // none: no action
        friend bool operator==(const EntryRow&, const EntryRow&) = default;
    };
    // "Remove" in an own list, "Disable" or "Enable" in a built-in one,
    // nothing while locked.
    static EntryRow websiteRow(const SiteList& list, const std::string& site, bool isLocked);
    static EntryRow appRow(const SiteList& list, const BlockedApp& app, bool isLocked);

    // The list after the row's action: a built-in list switches the entry
    // off or on again, an own list removes it.
    static SiteList toggledOrRemovedSite(SiteList list, const std::string& site);
    static SiteList toggledOrRemovedApp(SiteList list, const std::string& bundleID);
};

}  // namespace kestrand
