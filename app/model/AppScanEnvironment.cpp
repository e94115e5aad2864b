/*
 * Works out, from a captured copy of the environment, which folders hold application entries and
 * which locale messages use. current fills the map; the other methods read only that map and
 * flatpakSystemApplications, so a hand-filled value behaves the same way. Paths are handled as
 * text without looking at the disk, so a returned folder need not exist.
 */
#include "app/model/AppScanEnvironment.h"

#include <algorithm>
#include <cstdlib>

namespace kestrand {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view defaultDataDirs = "/usr/local/share:/usr/share";

std::vector<std::string> splitColons(std::string_view s) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    // Empty pieces are dropped: "/a::/b" gives "/a" and "/b". At the last piece end is s.size(),
    // which puts start past it and ends the loop.
    while (start <= s.size()) {
        const auto end = std::min(s.find(':', start), s.size());
        if (end > start) parts.emplace_back(s.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Folders compare without a trailing separator: "/usr/share/" is "/usr/share".
fs::path normalFolder(const fs::path& p) {
    auto normal = p.lexically_normal();
    // A trailing separator shows as an empty filename, and parent_path removes it; the root itself
    // is left alone.
    if (!normal.has_filename() && normal.has_parent_path() && normal != normal.root_path()) {
        normal = normal.parent_path();
    }
    return normal;
}

}  // namespace

AppScanEnvironment AppScanEnvironment::current() {
    AppScanEnvironment env;
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_DATA_DIRS", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (const char* value = std::getenv(name)) env.variables[name] = value;
    }
    return env;
}

std::string AppScanEnvironment::variable(std::string_view name) const {
    const auto it = variables.find(name);
    return it == variables.end() ? std::string() : it->second;
}

std::vector<fs::path> AppScanEnvironment::applicationDirectories() const {
    const fs::path home = variable("HOME");
    const bool hasHome = home.is_absolute();

    std::vector<fs::path> dataDirs;
    fs::path dataHome = variable("XDG_DATA_HOME");
    // An unset or relative XDG_DATA_HOME falls back to the home folder; without an absolute HOME
    // the user's data folder is left out.
    if (!dataHome.is_absolute() && hasHome) dataHome = home / ".local/share";
    if (dataHome.is_absolute()) dataDirs.push_back(dataHome);
    std::string systemDirs = variable("XDG_DATA_DIRS");
    if (systemDirs.empty()) systemDirs = defaultDataDirs;
    for (const auto& dir : splitColons(systemDirs)) {
        if (fs::path(dir).is_absolute()) dataDirs.emplace_back(dir);
    }

    std::vector<fs::path> folders;
    for (const auto& dir : dataDirs) folders.push_back(dir / "applications");
    if (hasHome) folders.push_back(home / ".local/share/flatpak/exports/share/applications");
    if (flatpakSystemApplications.is_absolute()) folders.push_back(flatpakSystemApplications);

    std::vector<fs::path> unique;
    for (const auto& folder : folders) {
        const auto normal = normalFolder(folder);
        // The first occurrence keeps its place, so a Flatpak folder already reached through
        // XDG_DATA_DIRS ranks there and not at the end.
        if (std::find(unique.begin(), unique.end(), normal) == unique.end()) unique.push_back(normal);
    }
    return unique;
}

std::string AppScanEnvironment::messagesLocale() const {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const auto value = variable(name);
        if (value.empty()) continue;
        // "C" ends the search instead of passing to the next variable: LC_ALL=C with LANG=de_DE
        // gives an empty result.
        if (value == "C" || value == "POSIX" || value.starts_with("C.")) return {};
        return value;
    }
    return {};
}

}  // namespace kestrand
