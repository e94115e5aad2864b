#pragma once
// The file-system reading of the installed-app scan: which desktop entry
// files an applications folder holds and what one of them says. The scan
// above it is plain logic; tests give it fixture folders or a fake.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kestrand {

class DesktopFileSource {
public:
    virtual ~DesktopFileSource() = default;

    // The "*.desktop" files under `directory`, subfolders included, as
    // paths relative to it with "/" between folders, sorted. A folder that
    // is missing or cannot be read gives none.
    virtual std::vector<std::string> desktopFiles(const std::filesystem::path& directory) const = 0;

    // The bytes of one file; none when it cannot be read.
    virtual std::optional<std::string> read(const std::filesystem::path& file) const = 0;
};

}  // namespace kestrand
