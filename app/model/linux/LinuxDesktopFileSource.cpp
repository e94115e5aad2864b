/*
 * Lists the desktop entries below a folder and loads single ones; file-system errors end in a
 * shorter list or no value.
 */
#include "app/model/linux/LinuxDesktopFileSource.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

namespace kestrand {

namespace fs = std::filesystem;

std::vector<std::string> LinuxDesktopFileSource::desktopFiles(const fs::path& directory) const {
    std::vector<std::string> files;
    std::error_code ec;
    fs::recursive_directory_iterator it(directory, fs::directory_options::skip_permission_denied, ec);
    // An error ends the walk but keeps the files found so far; a folder that cannot be opened
    // leaves the list empty.
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const auto& item = it->path();
        if (item.extension() != ".desktop") continue;
        std::error_code statError;
        if (!fs::is_regular_file(item, statError)) continue;  // follows a file symlink
        files.push_back(item.lexically_relative(directory).generic_string());
    }
    // Directory iteration has no fixed order.
    std::sort(files.begin(), files.end());
    return files;
}

std::optional<std::string> LinuxDesktopFileSource::read(const fs::path& file) const {
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    // Checked before loading; a file of exactly maxFileSize bytes still passes.
    if (ec || size > maxFileSize) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes(std::istreambuf_iterator<char>(in), {});
    if (in.bad()) return std::nullopt;
    return bytes;
}

}  // namespace kestrand
