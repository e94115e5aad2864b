/*
 * Recognises supported browsers from an executable path, a Flatpak id or a raw value, and supplies
 * their fixed details. All lookups read one static table that is built on first use and never
 * changed. The text lookups scan it from the top and return the first match or none, while
 * browserInfo indexes it directly.
 */
#include "app/core/Browser.h"

namespace kestrand {

namespace {

const std::array<BrowserInfo, 4>& table() {
    // Rows must stand in the order of the enum, because browserInfo uses the enum value as index:
    // brave is 2 and so reads the third row.
    static const std::array<BrowserInfo, 4> browsers = {{
        {Browser::chromium, "chromium", "Chromium", {"/usr/lib/chromium/"}, "org.chromium.Chromium", "chromium"},
        {Browser::chrome, "google-chrome", "Google Chrome", {"/opt/google/chrome/"}, "com.google.Chrome",
         "google-chrome"},
        {Browser::brave, "brave-browser", "Brave", {"/opt/brave.com/brave/"}, "com.brave.Browser",
         "BraveSoftware/Brave-Browser"},
        {Browser::edge, "microsoft-edge", "Microsoft Edge", {"/opt/microsoft/msedge/"}, "com.microsoft.Edge",
         "microsoft-edge"},
    }};
    return browsers;
}

}  // namespace

const std::array<Browser, 4>& allBrowsers() {
    static const std::array<Browser, 4> cases = {Browser::chromium, Browser::chrome, Browser::brave, Browser::edge};
    return cases;
}

const BrowserInfo& browserInfo(Browser browser) { return table()[static_cast<std::size_t>(browser)]; }

std::string_view rawValue(Browser browser) { return browserInfo(browser).rawValue; }

std::optional<Browser> browserFromRawValue(std::string_view text) {
    for (const auto& info : table()) {
        if (info.rawValue == text) return info.browser;
    }
    return std::nullopt;
}

// The path must be longer than the folder: "/opt/google/chrome/chrome" gives chrome, but
// "/opt/google/chrome/" alone gives none.
std::optional<Browser> browserFromSourceID(const std::optional<std::string>& sourceID) {
    if (!sourceID) return std::nullopt;
    for (const auto& info : table()) {
        for (const auto folder : info.installFolders) {
            // A folder prefix with its trailing slash, so /usr/lib/chromium-evil/ is no match.
            if (sourceID->size() > folder.size() && std::string_view(*sourceID).starts_with(folder)) {
                return info.browser;
            }
        }
    }
    return std::nullopt;
}

std::optional<Browser> browserFromFlatpakID(std::string_view flatpakID) {
    for (const auto& info : table()) {
        if (info.flatpakID == flatpakID) return info.browser;
    }
    return std::nullopt;
}

}  // namespace kestrand
