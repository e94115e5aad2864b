#pragma once
// Where the parts of one installation lie. The install prefix (default
// /opt/kestrand) holds bin/kestrand, libexec/kestrand-daemon,
// libexec/kestrand-filter and share/kestrand/ with the info files; each
// program finds its prefix from its own executable.

#include <filesystem>
#include <string_view>

namespace kestrand {

class InstallLayout {
public:
    explicit InstallLayout(std::filesystem::path prefix);

    // The prefix of an executable that lies in <prefix>/bin or
    // <prefix>/libexec. The path must already have its symbolic links
    // resolved; any other place (a build tree, a copy in a home folder)
    // gives the default prefix. Pure.
    static InstallLayout fromExecutable(const std::filesystem::path& resolvedExecutable);
    // The layout of the running program: /proc/self/exe, links resolved.
    static InstallLayout ofRunningProgram();
    static InstallLayout standard();

    const std::filesystem::path& prefix() const { return prefix_; }
    std::filesystem::path appExecutable() const;
    std::filesystem::path daemonExecutable() const;
    std::filesystem::path filterExecutable() const;
    std::filesystem::path resources() const;
    // share/kestrand/info/<program>.json
    std::filesystem::path infoFile(std::string_view program) const;

    // Whether the prefix is a folder of its own that may be locked as a
    // whole: absolute, at least two levels deep and not one of the shared
    // system folders (/usr, /usr/local, /var/lib, ...). Locking /usr because
    // a program was installed there would freeze the whole system.
    bool isDedicated() const;

    friend bool operator==(const InstallLayout&, const InstallLayout&) = default;

private:
    std::filesystem::path prefix_;
};

}  // namespace kestrand
