#include "app/model/linux/LinuxListFiles.h"

#include <fmt/format.h>

#include <system_error>

namespace kestrand {

AtomicFile::ReadResult LinuxListFiles::read(const std::filesystem::path& file) { return AtomicFile::read(file); }

std::optional<AtomicFile::Error> LinuxListFiles::write(const std::filesystem::path& file, std::string_view contents) {
    const std::filesystem::path folder = file.parent_path();
    if (!folder.empty()) {
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (error) {
            return AtomicFile::Error{error, fmt::format("Kestrand cannot create the folder {}: {}.", folder.string(),
                                                        error.message())};
        }
    }
    return AtomicFile::write(file, contents, 0600);
}

AtomicFile::SetAsideResult LinuxListFiles::setAside(const std::filesystem::path& file, const std::string& newName) {
    return AtomicFile::setAside(file, newName);
}

}  // namespace kestrand
