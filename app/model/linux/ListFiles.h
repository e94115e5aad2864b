#pragma once
// The file-system side of the list store: read the list file, write it
// whole, move it aside. The store's rules above it are plain logic; tests
// run them on a temporary folder or with a failing decorator.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/AtomicFile.h"

namespace kestrand {

class ListFiles {
public:
    virtual ~ListFiles() = default;

    // The whole file; error.isNotFound() when there is none.
    virtual AtomicFile::ReadResult read(const std::filesystem::path& file) = 0;
    // Creates the file's folder (and missing parents), then replaces the
    // file atomically by contents with mode 0600.
    virtual std::optional<AtomicFile::Error> write(const std::filesystem::path& file, std::string_view contents) = 0;
    // Renames the file to newName in its folder, or to newName with "-2",
    // "-3", ... appended; never replaces another file.
    virtual AtomicFile::SetAsideResult setAside(const std::filesystem::path& file, const std::string& newName) = 0;
    // Removes the temporary files a save cut off by a crash left beside the
    // file; how many.
    virtual std::size_t removeOrphans(const std::filesystem::path& file) { return AtomicFile::removeOrphans(file); }
};

}  // namespace kestrand
