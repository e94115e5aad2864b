#pragma once
// The apps a user can put into a list: the desktop entries of the XDG
// applications folders and the Flatpak exports, one per desktop-file id,
// sorted by name.
//
//   auto apps = readInstalledApps();  // this process's environment and files

#include <string>
#include <string_view>
#include <vector>

#include "app/model/AppScanEnvironment.h"
#include "app/model/BlockedApp.h"
#include "app/model/linux/DesktopFileSource.h"

namespace kestrand {

// The scan over the real folders of this process's environment. Never
// fails; an empty array when nothing is found.
std::vector<BlockedApp> readInstalledApps();

class InstalledApps {
public:
    // Kestrand's own entry: the app never offers to block itself.
    static constexpr std::string_view ownDesktopFileID = "studio.velno.Kestrand.desktop";

    // For each folder in order, each desktop entry file: its id is claimed
    // by the first readable desktop entry that has it (a later folder's file
    // with the same id is shadowed, also when the first one hides the app);
    // a listed application other than Kestrand becomes an app with the id
    // as `bundleID`, the name for the messages locale and the file as
    // `path`. Files that cannot be read or are not desktop entries are
    // skipped and shadow nothing.
    static std::vector<BlockedApp> scan(const DesktopFileSource& files, const AppScanEnvironment& environment);

    // The icon name (the entry's Icon key) of an app that the scan found,
    // for drawing it; empty when its entry has none or cannot be read.
    static std::string iconName(const DesktopFileSource& files, const BlockedApp& app);

    // "kde/org.kde.foo.desktop" -> "kde-org.kde.foo.desktop".
    static std::string desktopFileID(std::string_view relativePath);

    // By name, case-insensitively in the locale's order (a POSIX locale
    // such as "de_DE.UTF-8", or empty for the root order); equal names by id.
    static void sortByName(std::vector<BlockedApp>& apps, std::string_view locale);
};

}  // namespace kestrand
