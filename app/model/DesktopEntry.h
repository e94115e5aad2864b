#pragma once
// The parts of a desktop entry file that the installed-app scan uses: the
// "[Desktop Entry]" group's Type, Name (with its translations), NoDisplay,
// Hidden and Icon.

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kestrand {

struct DesktopEntry {
    std::string type;
    std::string name;                                // Name, unescaped
    std::map<std::string, std::string> localeNames;  // Name[xx] by xx, unescaped
    std::string icon;                                // Icon, for drawing the app later
    bool noDisplay = false;
    bool hidden = false;

    // None when the file is not a desktop entry: not UTF-8, a line that is
    // neither a comment, a group header nor "key=value", or a first group
    // other than "[Desktop Entry]".
    static std::optional<DesktopEntry> parse(std::string_view text);

    // The name for a POSIX locale such as "pt_BR.UTF-8@latin": Name[pt_BR@latin],
    // Name[pt_BR], Name[pt@latin], Name[pt], then Name.
    std::string nameFor(std::string_view locale) const;

    // An application that menus show: Type=Application, neither NoDisplay
    // nor Hidden, and a name.
    bool isListedApplication() const;
};

}  // namespace kestrand
