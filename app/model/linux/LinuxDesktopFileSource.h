#pragma once
// Desktop entry files on the local file system. Folder symlinks are not
// followed (no loops); file symlinks are, because Flatpak exports its
// entries as symlinks into its installations.

#include <cstdint>

#include "app/model/linux/DesktopFileSource.h"

namespace kestrand {

class LinuxDesktopFileSource final : public DesktopFileSource {
public:
    // A desktop entry is a few kilobytes; anything far larger is not one.
    static constexpr std::uintmax_t maxFileSize = 1 << 20;

    std::vector<std::string> desktopFiles(const std::filesystem::path& directory) const override;
    std::optional<std::string> read(const std::filesystem::path& file) const override;
};

}  // namespace kestrand
