/*
 * Builds the sample lists and apps that the list tests share. A built-in list is an own list with
 * another mark and its flag set, so either kind gets a fresh random id.
 */
#pragma once
// Small lists for the list screens' tests.

#include <initializer_list>
#include <string>

#include "app/model/SiteList.h"

namespace kestrand::fixture {

inline SiteList ownList(std::string name, std::initializer_list<const char*> sites = {},
                        std::initializer_list<BlockedApp> apps = {}) {
    SiteList list;
    list.id = Uuid::random();
    list.name = std::move(name);
    // Reads list.name, because the parameter was moved from just above.
    list.mark = SiteList::Mark::initials(SiteList::initials(list.name));
    for (const char* s : sites) list.sites.emplace_back(s);
    list.apps = apps;
    return list;
}

inline SiteList builtInList(std::string name, std::initializer_list<const char*> sites = {},
                            std::initializer_list<BlockedApp> apps = {}) {
    SiteList list = ownList(std::move(name), sites, apps);
    list.mark = SiteList::Mark::symbol("person.2.fill");
    list.isBuiltIn = true;
    return list;
}

// The path is made from the id: "steam.desktop" gives /usr/share/applications/steam.desktop.
inline BlockedApp app(const char* id, const char* name) {
    return {id, name, std::string("/usr/share/applications/") + id};
}

}  // namespace kestrand::fixture
