#pragma once
// The list file on the local file system, through AtomicFile.

#include "app/model/linux/ListFiles.h"

namespace kestrand {

class LinuxListFiles final : public ListFiles {
public:
    AtomicFile::ReadResult read(const std::filesystem::path& file) override;
    std::optional<AtomicFile::Error> write(const std::filesystem::path& file, std::string_view contents) override;
    AtomicFile::SetAsideResult setAside(const std::filesystem::path& file, const std::string& newName) override;
};

}  // namespace kestrand
