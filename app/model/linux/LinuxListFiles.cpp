/*
 * Carries out the list store's file operations through AtomicFile, first working out where a
 * symbolic link leads for reading, writing and clearing orphans.
 */
#include "app/model/linux/LinuxListFiles.h"

#include <fmt/format.h>

#include <system_error>

namespace kestrand {

std::filesystem::path LinuxListFiles::resolved(const std::filesystem::path& file) {
    std::error_code error;
    // symlink_status() looks at the link itself, where status() would follow it and report the
    // target. A missing file is no link and also returns here.
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(file, error)) || error) return file;
    const std::filesystem::path target = std::filesystem::weakly_canonical(file, error);
    return error ? file : target;
}

AtomicFile::ReadResult LinuxListFiles::read(const std::filesystem::path& file) {
    return AtomicFile::read(resolved(file));
}

std::size_t LinuxListFiles::removeOrphans(const std::filesystem::path& file) {
    const std::filesystem::path target = resolved(file);
    std::size_t removed = AtomicFile::removeOrphans(file);
    // Leftovers are looked for beside the link and beside its target; the comparison keeps a plain
    // file from being swept twice.
    if (target != file) removed += AtomicFile::removeOrphans(target);
    return removed;
}

std::optional<AtomicFile::Error> LinuxListFiles::write(const std::filesystem::path& link, std::string_view contents) {
    const std::filesystem::path file = resolved(link);
    const std::filesystem::path folder = file.parent_path();
    // A bare file name has no parent path, so there is no folder to create.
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

// Passes the path on unresolved, unlike read() and write().
AtomicFile::SetAsideResult LinuxListFiles::setAside(const std::filesystem::path& file, const std::string& newName) {
    return AtomicFile::setAside(file, newName);
}

}  // namespace kestrand
