/*
 * Finds the host list files and reads them into entries. The directory comes from an override
 * shared by the whole process, or from the built-in default, and fileFor() adds the path below it.
 */
#include "app/model/HostLists.h"

#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>

#include "platform/Text.h"

#ifndef KESTRAND_DEFAULT_RESOURCE_DIR
#define KESTRAND_DEFAULT_RESOURCE_DIR "/opt/kestrand/share/kestrand"
#endif

namespace kestrand {

namespace {

std::mutex& overrideMutex() {
    static std::mutex m;
    return m;
}

// Touch this only while holding overrideMutex().
std::filesystem::path& overrideDirectory() {
    static std::filesystem::path dir;
    return dir;
}

}  // namespace

std::filesystem::path HostLists::resourceDirectory() {
    std::lock_guard lock(overrideMutex());
    // An empty override means none, so setting an empty path brings the default back. The path is
    // copied out while the lock is held.
    if (!overrideDirectory().empty()) return overrideDirectory();
    return KESTRAND_DEFAULT_RESOURCE_DIR;
}

void HostLists::setResourceDirectory(std::filesystem::path directory) {
    std::lock_guard lock(overrideMutex());
    overrideDirectory() = std::move(directory);
}

std::filesystem::path HostLists::fileFor(std::string_view resource,
                                         const std::filesystem::path& resourceDirectory) {
    return resourceDirectory / "hostlists" / (std::string(resource) + ".txt");
}

// A file that is missing, fails to read or is not UTF-8 gives an empty list, which the caller
// cannot tell from an empty file.
std::vector<std::string> HostLists::read(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (in.bad()) return {};
    const std::string text = buffer.str();
    if (!text::isValidUtf8(text)) return {};
    return parse(text);
}

std::vector<std::string> HostLists::parse(std::string_view text) {
    std::vector<std::string> entries;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n') continue;
        if (i > 0 && text[i - 1] == '\r') continue;  // CR LF: one break, no split
        // Empty lines are dropped: "a.com\n\nb.com" gives two entries, the second from the step
        // after the loop, since no line feed ends it.
        if (i > start) entries.emplace_back(text.substr(start, i - start));
        start = i + 1;
    }
    if (start < text.size()) entries.emplace_back(text.substr(start));
    return entries;
}

}  // namespace kestrand
