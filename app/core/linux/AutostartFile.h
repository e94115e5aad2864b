#pragma once
// The login item on Linux: an XDG autostart entry,
// $XDG_CONFIG_HOME/autostart/studio.velno.Kestrand.desktop, that starts the
// app in the background. It counts as on while the file is there and does
// not say Hidden=true (the way a desktop's own settings switch an entry
// off).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kestrand {

class AutostartFile {
public:
    explicit AutostartFile(std::filesystem::path path) : path_(std::move(path)) {}

    // $XDG_CONFIG_HOME (or ~/.config) /autostart/studio.velno.Kestrand.desktop.
    static std::filesystem::path standardPath();

    // The entry for the executable; none, with the reason in `refusal`,
    // for a path that a desktop entry cannot carry (a line break).
    static std::optional<std::string> entryText(const std::string& executable, std::string* refusal);
    // The Exec argument for one path: quoted, with ", `, $ and \ escaped
    // inside the quotes, % doubled, then escaped once more as a string value.
    static std::string execArgument(const std::string& path);
    // Present and not Hidden=true in its [Desktop Entry] group.
    static bool isEnabledText(std::string_view text);

    const std::filesystem::path& path() const { return path_; }
    bool isEnabled() const;
    // None on success, else a sentence that says what failed.
    std::optional<std::string> write(const std::string& executable) const;
    std::optional<std::string> remove() const;

private:
    std::filesystem::path path_;
};

}  // namespace kestrand
