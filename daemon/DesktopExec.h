#pragma once
// The program a desktop entry starts: its Exec key and the first argument
// of that command line. Pure text rules, no files.

#include <optional>
#include <string>
#include <string_view>

namespace kestrand {

class DesktopExec {
public:
    // The unescaped value of Exec in the "[Desktop Entry]" group; none when
    // the group or the key is missing or the value is empty.
    static std::optional<std::string> execValue(std::string_view fileText);

    // The first argument of an Exec value, with its quoting removed; none
    // for an empty line, an unterminated quote or a field code such as %U
    // in first place.
    static std::optional<std::string> program(std::string_view exec);

    // "firefox.desktop" and "firefox" both give "firefox".
    static std::string withoutDesktopSuffix(std::string_view desktopFileID);
};

}  // namespace kestrand
