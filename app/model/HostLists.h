#pragma once
// Where the host lists of the built-in lists come from: the files
// <resource dir>/hostlists/<name>.txt. The resource directory is the
// installed share/kestrand unless a test or a development run points it
// elsewhere before the built-in lists are first used.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kestrand {

class HostLists {
public:
    // The names of the three resources, in the order of the built-in lists.
    static constexpr std::string_view social = "social";
    static constexpr std::string_view porn = "porn";
    static constexpr std::string_view gambling = "gambling";

    static std::filesystem::path resourceDirectory();
    // An empty path restores the installed directory.
    static void setResourceDirectory(std::filesystem::path directory);

    static std::filesystem::path fileFor(std::string_view resource,
                                         const std::filesystem::path& resourceDirectory);

    // The entries of one file; empty when it cannot be read or is not UTF-8.
    static std::vector<std::string> read(const std::filesystem::path& file);

    // Splits the text at line feeds and drops empty pieces; every piece is
    // kept exactly as it stands (no trimming, duplicates kept). A carriage
    // return directly before a line feed makes one line break with it that
    // does not split, so host lists must use bare line feeds (the build
    // checks ours).
    static std::vector<std::string> parse(std::string_view text);
};

}  // namespace kestrand
