/*
 * Serves desktop files from nested maps, so a scan can run without a disk. Listing needs the exact
 * folder that was added, while reading takes a full path and searches for the added folder it lies
 * under.
 */
#include "DesktopFileSourceFake.h"

namespace kestrand {

void DesktopFileSourceFake::add(const std::filesystem::path& folder, const std::string& relative,
                                std::optional<std::string> bytes) {
    folders_[folder][relative] = std::move(bytes);
}

std::vector<std::string> DesktopFileSourceFake::desktopFiles(const std::filesystem::path& directory) const {
    // Recorded before the lookup, so folders that were not added show up too.
    listed.push_back(directory);
    std::vector<std::string> out;
    const auto it = folders_.find(directory);
    if (it == folders_.end()) return out;
    for (const auto& [relative, bytes] : it->second) {
        if (relative.ends_with(".desktop")) out.push_back(relative);
    }
    return out;
}

std::optional<std::string> DesktopFileSourceFake::read(const std::filesystem::path& file) const {
    for (const auto& [folder, files] : folders_) {
        const auto relative = file.lexically_relative(folder);
        // An empty or ".." result means the file is not below this folder.
        if (relative.empty() || relative.native().starts_with("..")) continue;
        const auto it = files.find(relative.generic_string());
        if (it != files.end()) return it->second;
    }
    return std::nullopt;
}

}  // namespace kestrand
