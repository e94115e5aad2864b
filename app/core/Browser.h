#pragma once
// The browsers whose tabs the block page can change: the Chromium family,
// which speaks the DevTools protocol when the user runs it with remote
// debugging. Firefox has no such switch that stays on, so it is not here.
//
// A browser is known by its install folder (the filter reports the
// executable path of a flow's source) and by its Flatpak id.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrand {

enum class Browser { chromium, chrome, brave, edge };

struct BrowserInfo {
    Browser browser;
    // The desktop-file id: the "bundle identifier" of the browser.
    std::string_view rawValue;
    std::string_view name;
    // Folders that hold the browser's executables, with a trailing slash.
    std::vector<std::string_view> installFolders;
    std::string_view flatpakID;
    // The default profile folder under $XDG_CONFIG_HOME (or, for the Flatpak
    // build, under ~/.var/app/<id>/config).
    std::string_view configFolder;
};

// Every case, in case order (the order in which updates check them).
const std::array<Browser, 4>& allBrowsers();
const BrowserInfo& browserInfo(Browser browser);
std::string_view rawValue(Browser browser);

// The case whose raw value equals the text exactly; none otherwise.
std::optional<Browser> browserFromRawValue(std::string_view text);
// The browser whose install folder holds the executable path (a source id
// of the filter), first in case order; none for absent or other paths.
std::optional<Browser> browserFromSourceID(const std::optional<std::string>& sourceID);
// The browser of a Flatpak app id; none for other ids.
std::optional<Browser> browserFromFlatpakID(std::string_view flatpakID);

}  // namespace kestrand
