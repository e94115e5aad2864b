/*
 * Works out an install prefix from an executable's path and derives the other paths from it by
 * joining names, without checking that they exist. An executable outside the two known folders
 * gives the default prefix. A separate test judges whether a prefix is deep and distinct enough to
 * be locked as a whole.
 */
#include "messages/InstallLayout.h"

#include <array>
#include <system_error>

#include "messages/Identifiers.h"

namespace kestrand {

namespace fs = std::filesystem;

InstallLayout::InstallLayout(fs::path prefix) : prefix_(std::move(prefix)) {}

InstallLayout InstallLayout::standard() { return InstallLayout(fs::path(ids::defaultInstallPrefix)); }

InstallLayout InstallLayout::fromExecutable(const fs::path& resolvedExecutable) {
    const fs::path executable = resolvedExecutable.lexically_normal();
    if (!executable.is_absolute() || !executable.has_filename()) return standard();
    const fs::path folder = executable.parent_path();
    const fs::path folderName = folder.filename();
    // For /opt/kestrand/libexec/kestrand-daemon the folder is libexec and the prefix
    // /opt/kestrand; /home/build/kestrand lies in "build" and gets the default.
    if (folderName != "bin" && folderName != "libexec") return standard();
    const fs::path prefix = folder.parent_path();
    if (prefix.empty() || prefix == folder) return standard();
    return InstallLayout(prefix);
}

InstallLayout InstallLayout::ofRunningProgram() {
    std::error_code error;
    const fs::path executable = fs::canonical("/proc/self/exe", error);
    if (error) return standard();
    return fromExecutable(executable);
}

fs::path InstallLayout::appExecutable() const { return prefix_ / "bin" / ids::appProgram; }
fs::path InstallLayout::daemonExecutable() const { return prefix_ / "libexec" / ids::daemonProgram; }
fs::path InstallLayout::filterExecutable() const { return prefix_ / "libexec" / ids::filterProgram; }
fs::path InstallLayout::resources() const { return prefix_ / "share" / "kestrand"; }

fs::path InstallLayout::infoFile(std::string_view program) const {
    std::string name(program);
    name += ".json";
    return resources() / "info" / name;
}

bool InstallLayout::isDedicated() const {
    const fs::path normal = prefix_.lexically_normal();
    if (!normal.is_absolute() || normal != prefix_) return false;
    std::size_t depth = 0;
    for (const auto& part : normal.relative_path()) {
        // A trailing slash survives normalising as an empty last part, so "/usr/local/" is refused
        // here; it would not equal the "/usr/local" in the list below.
        if (part.empty() || part == "." || part == "..") return false;
        ++depth;
    }
    // /usr has depth 1 and stops here, so the list needs only two-level folders; /opt/kestrand has
    // depth 2 and goes on.
    if (depth < 2) return false;
    static const std::array<fs::path, 9> shared = {
        "/usr/local", "/usr/lib", "/usr/libexec", "/usr/share", "/usr/lib64",
        "/var/lib",   "/var/opt", "/var/tmp",     "/var/cache"};
    for (const auto& folder : shared) {
        if (normal == folder) return false;
    }
    return true;
}

}  // namespace kestrand
