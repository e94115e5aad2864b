#pragma once
// Desktop entries read from the XDG applications folders: the system data
// folders, the Flatpak exports, and the user's own folders under the home
// of the user asked about. The service runs outside any user session, so a
// user's folders are taken at their standard places under the home.

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "daemon/linux/DesktopEntries.h"

namespace kestrand {

struct DesktopFolders {
    // Applications folders of the system, in order.
    std::vector<std::filesystem::path> system;
    // Applications folders below a user's home.
    std::vector<std::filesystem::path> userRelative;
    // Where a bare program name is looked up: below the home first, then
    // the system folders.
    std::vector<std::filesystem::path> userSearchRelative;
    std::vector<std::filesystem::path> systemSearch;

    // $XDG_DATA_DIRS (default /usr/local/share:/usr/share) each with
    // "applications", the system Flatpak exports, ~/.local/share/applications
    // and ~/.local/share/flatpak/exports/share/applications; ~/.local/bin
    // and the standard bin folders.
    static DesktopFolders standard();
};

class LinuxDesktopEntries final : public DesktopEntries {
public:
    using HomeLookup = std::function<std::optional<std::filesystem::path>(std::uint32_t uid)>;

    explicit LinuxDesktopEntries(DesktopFolders folders, HomeLookup homeOf = passwdHome);

    std::vector<std::string> programs(std::string_view desktopFileID, std::uint32_t uid) const override;

    // The home folder of the account; none for an unknown uid or a home
    // that is not an absolute path.
    static std::optional<std::filesystem::path> passwdHome(std::uint32_t uid);

private:
    std::vector<std::filesystem::path> applicationFolders(const std::optional<std::filesystem::path>& home) const;
    std::vector<std::filesystem::path> searchFolders(const std::optional<std::filesystem::path>& home) const;

    DesktopFolders folders_;
    HomeLookup homeOf_;
};

}  // namespace kestrand
