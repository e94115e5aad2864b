#pragma once
// Texts that several screens show alike: a list's name and counts (list
// rows, chips, the tray panel, summaries) and the lock words of badges and
// summaries.

#include <cstdint>
#include <string>

#include "app/model/LockMode.h"
#include "app/model/SiteList.h"

namespace kestrand {

class SharedTexts {
public:
    SharedTexts() = delete;

    // The name, or "Untitled list" (the screens, panel rows, summaries).
    static std::string displayName(const SiteList& list);
    // The name, or "Untitled" (the list choice rows and chips).
    static std::string choiceName(const SiteList& list);
    static std::string choiceName(const std::string& name);
    // "3 websites", or "3 websites · 1 app" when switched-on apps exist.
    static std::string countsLine(const SiteList& list);
    static std::string countsLine(std::int64_t enabledSites, std::int64_t enabledApps);
    // "Hard lock" or "Soft lock".
    static std::string lockText(LockMode lock);
};

}  // namespace kestrand
