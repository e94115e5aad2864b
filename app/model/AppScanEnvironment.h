#pragma once
// What the installed-app scan takes from its surroundings: the environment
// variables that name the data folders and the language, and the system
// Flatpak exports folder. Passed in, so a scan can run over any folders.

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kestrand {

struct AppScanEnvironment {
    // HOME, XDG_DATA_HOME, XDG_DATA_DIRS, LC_ALL, LC_MESSAGES, LANG.
    std::map<std::string, std::string, std::less<>> variables;
    std::filesystem::path flatpakSystemApplications = "/var/lib/flatpak/exports/share/applications";

    // The variables of this process.
    static AppScanEnvironment current();

    // Empty when unset.
    std::string variable(std::string_view name) const;

    // The applications folders in the order of precedence: the user's data
    // folder, each system data folder, then the user's and the system's
    // Flatpak exports; relative paths are ignored and repeats dropped.
    std::vector<std::filesystem::path> applicationDirectories() const;

    // The locale of messages (LC_ALL, LC_MESSAGES, LANG, the first one set),
    // such as "de_AT.UTF-8@euro"; empty for none or for "C" and "POSIX".
    std::string messagesLocale() const;
};

}  // namespace kestrand
