#pragma once
// A program's info file (<prefix>/share/kestrand/info/<program>.json): its
// bundle id, version, build and, for the filter, the service name under
// NetworkExtension.NEMachServiceName.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kestrand {

// Reads a whole small file; nullopt when it cannot be read. Lookups take
// one so that they can be tested without an installation.
using FileReader = std::function<std::optional<std::string>(const std::filesystem::path&)>;

class InfoFile {
public:
    // Info files are a few hundred bytes; anything far larger is not one.
    static constexpr std::size_t largestSize = 64 * 1024;

    // Reads the file's text with a plain read (no following of a symbolic
    // link at the last component); nullopt when it is missing, unreadable,
    // not a regular file or larger than largestSize.
    static std::optional<std::string> readText(const std::filesystem::path& path);
    static FileReader systemReader();

    // The bundle id; nullopt when the text is no JSON object or the key is
    // missing or not text.
    static std::optional<std::string> bundleIdentifier(std::string_view text);
    // NetworkExtension.NEMachServiceName; nullopt when either key is
    // missing, holds a value of another type, or the name is not usable as
    // a socket name.
    static std::optional<std::string> machServiceName(std::string_view text);
};

}  // namespace kestrand
