#pragma once
// A list of website entries and apps that blocks and schedules name by id.
// Three lists ship with the app (their entries come from host-list
// resources); the user makes the others.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/BlockedApp.h"
#include "app/model/ListColor.h"
#include "platform/Uuid.h"

namespace kestrand {

struct SiteList {
    // What the list's badge shows: a symbol name (the built-in lists) or
    // the initials of the list's name (the user's lists).
    struct Mark {
        enum class Kind : std::uint8_t { symbol = 0, initials = 1 };

        Kind kind = Kind::initials;
        std::string text;

        static Mark symbol(std::string name) { return {Kind::symbol, std::move(name)}; }
        static Mark initials(std::string letters) { return {Kind::initials, std::move(letters)}; }
        bool isSymbol() const { return kind == Kind::symbol; }
        bool isInitials() const { return kind == Kind::initials; }

        friend bool operator==(const Mark&, const Mark&) = default;
    };

    Uuid id;
    std::string name;
    Mark mark;
    ListColor color;
    std::vector<std::string> sites;       // display order; duplicates allowed
    std::vector<BlockedApp> apps;         // display order
    std::set<std::string> disabledSites;  // entries of `sites` switched off
    std::set<std::string> disabledApps;   // bundle ids of `apps` switched off
    bool isBuiltIn = false;

    friend bool operator==(const SiteList&, const SiteList&) = default;

    // --- built-in lists ---------------------------------------------------

    // "Social networks", "Adult sites", "Gambling", in this order. Built once
    // per process on first use (thread-safe), reading their host lists from
    // the resource directory (HostLists); every later call gets the same
    // three lists.
    static const std::vector<SiteList>& builtInLists();

    static const Uuid& socialNetworksID();
    static const Uuid& adultSitesID();
    static const Uuid& gamblingID();

    // The entries of the host-list resource `<resource>.txt`; empty when the
    // file is missing or unreadable.
    static std::vector<std::string> readHostList(std::string_view resource);

    // --- own lists --------------------------------------------------------

    // The initials of a name: the first user-perceived character of each of
    // its first two space-separated words, upper-cased by the root locale.
    static std::string initials(std::string_view name);

    // The colour of the next own list: own lists take the colours in turn,
    // built-in lists do not count.
    static ListColor colorForNewList(const std::vector<SiteList>& lists);
    // A new own list: the given id, no name, empty initials, the next colour.
    static SiteList newOwnList(const std::vector<SiteList>& lists, Uuid id);

    // --- edits and counts -------------------------------------------------

    // Removes every equal entry (order of the others kept) and the entry
    // from `disabledSites`, also when it is not in `sites`.
    void removeSite(std::string_view site);
    // Removes every app with the bundle id and the id from `disabledApps`.
    void removeApp(std::string_view bundleID);

    std::size_t enabledSiteCount() const;
    std::size_t enabledAppCount() const;
    // What blocking uses: enabled entries and enabled apps' bundle ids, in
    // list order.
    std::vector<std::string> enabledSites() const;
    std::vector<std::string> enabledAppIDs() const;
};

}  // namespace kestrand

template <>
struct std::hash<kestrand::SiteList> {
    std::size_t operator()(const kestrand::SiteList& list) const noexcept;
};
