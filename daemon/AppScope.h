#pragma once
// Desktops start each app in a systemd unit of its own whose name carries
// the app's desktop-file id:
//   app-<id>-<random>.scope, app-<launcher>-<id>-<random>.scope,
//   app-<id>@<random>.service, app-<launcher>-<id>.service,
// with "-" inside the id written as "\x2d". Pure text rules.

#include <optional>
#include <string>
#include <string_view>

namespace kestrand {

class AppScope {
public:
    // The desktop-file id (without ".desktop") of the innermost app unit on
    // a cgroup path; none when no component is such a unit.
    static std::optional<std::string> desktopID(std::string_view cgroupPath);

    // The id in one unit name; none for any other name.
    static std::optional<std::string> desktopIDOfUnit(std::string_view unitName);

    // systemd's "\xNN" escapes undone; none for a broken escape.
    static std::optional<std::string> unescaped(std::string_view text);
};

}  // namespace kestrand
