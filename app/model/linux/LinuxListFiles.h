#pragma once
// The list file on the local file system, through AtomicFile.

#include "app/model/linux/ListFiles.h"

namespace kestrand {

class LinuxListFiles final : public ListFiles {
public:
    AtomicFile::ReadResult read(const std::filesystem::path& file) override;
    std::optional<AtomicFile::Error> write(const std::filesystem::path& file, std::string_view contents) override;
    AtomicFile::SetAsideResult setAside(const std::filesystem::path& file, const std::string& newName) override;
    std::size_t removeOrphans(const std::filesystem::path& file) override;

    // Where the file really is: the user's own list file may be a symbolic
    // link (a dotfile manager keeps it elsewhere), and it is read and
    // written at the link's target so the link stays. A path that is no
    // link, or a link that leads nowhere readable, is the path itself.
    static std::filesystem::path resolved(const std::filesystem::path& file);
};

}  // namespace kestrand
