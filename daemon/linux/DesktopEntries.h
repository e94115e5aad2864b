#pragma once
// The desktop entries installed for a user, as far as the app blocker needs
// them: which programs an app's entries start.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrand {

class DesktopEntries {
public:
    virtual ~DesktopEntries() = default;

    // The absolute paths, symbolic links resolved, of the programs that the
    // Exec lines of every desktop entry with this desktop-file id start
    // ("firefox.desktop"): the user's own entry and each system folder's,
    // so an entry in one folder cannot hide another's program. Empty when
    // there is no such entry or no program can be found.
    virtual std::vector<std::string> programs(std::string_view desktopFileID, std::uint32_t uid) const = 0;
};

}  // namespace kestrand
