/*
 * Checks how a process finds the filter's service name and the installed files around it.
 * InstallLayout derives the prefix from the path of an executable and names the info files below
 * it; lookUpMachServiceName reads those files through a FileReader, takes the first usable name
 * and otherwise returns a fixed fallback. The lookup cases use an in-memory reader, so they need
 * no installation. The tests for links and file reading create real folders under the temporary
 * directory and remove them at the end.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "messages/Identifiers.h"
#include "messages/InfoFile.h"
#include "messages/InstallLayout.h"
#include "messages/MachServiceName.h"

namespace kestrand {
namespace {

namespace fs = std::filesystem;

// Info files by path; any other path cannot be read.
FileReader filesOf(std::map<fs::path, std::string> files) {
    return [files = std::move(files)](const fs::path& path) -> std::optional<std::string> {
        const auto it = files.find(path);
        if (it == files.end()) return std::nullopt;
        return it->second;
    };
}

// The name is pasted in without JSON escaping, so it must not contain quotes, backslashes or
// control characters; the text would then no longer be the intended JSON.
std::string infoWithName(const std::string& name) {
    return R"({"CFBundleIdentifier":"studio.velno.Kestrand.filter","NetworkExtension":{"NEMachServiceName":")" +
           name + R"("}})";
}

const InstallLayout layout(fs::path("/opt/kestrand"));
// Both paths are spelled out rather than taken from layout, so the lookup cases also check where
// it searches. They must stay under the prefix given to layout.
const fs::path filterInfo = "/opt/kestrand/share/kestrand/info/kestrand-filter.json";
const fs::path appInfo = "/opt/kestrand/share/kestrand/info/kestrand.json";

// The app looks in its own file first and then in the filter's; the filter finds its name in its
// own file. Unreadable files, broken JSON, wrong types and unusable names do not throw but lead on
// to the next source, and in the end to the fallback. The length limit follows from the socket
// path: "/run/kestrand/" has 14 characters and ".socket" has 7, so 86 more make 107, which with
// the closing zero byte fills the 108 bytes of a Linux socket address. With 87 there is no room
// for that byte.
TEST(MachServiceName, TakesTheFirstUsableNameInOrder) {
    const std::string fallback(ids::fallbackFilterServiceName);
    const struct {
        const char* label;
        std::map<fs::path, std::string> files;
        std::string program;
        std::string expected;
    } cases[] = {
        {"the filter reads its own file", {{filterInfo, infoWithName("own.filter")}}, "kestrand-filter", "own.filter"},
        {"the app's own file comes first",
         {{appInfo, infoWithName("from.app")}, {filterInfo, infoWithName("from.filter")}}, "kestrand", "from.app"},
        {"the app falls back to the filter's file",
         {{appInfo, R"({"CFBundleIdentifier":"studio.velno.Kestrand"})"}, {filterInfo, infoWithName("from.filter")}},
         "kestrand", "from.filter"},
        {"nothing readable", {}, "kestrand-daemon", fallback},
        {"not JSON", {{filterInfo, "NetworkExtension"}}, "kestrand-daemon", fallback},
        {"extension is no object", {{filterInfo, R"({"NetworkExtension":"x"})"}}, "kestrand-daemon", fallback},
        {"name is no text", {{filterInfo, R"({"NetworkExtension":{"NEMachServiceName":7}})"}}, "kestrand", fallback},
        {"name leaves the socket folder", {{filterInfo, infoWithName("../../etc/evil")}}, "kestrand", fallback},
        {"name is empty", {{filterInfo, infoWithName("")}}, "kestrand", fallback},
        {"name is too long for a socket", {{filterInfo, infoWithName(std::string(87, 'a'))}}, "kestrand", fallback},
        {"longest name that fits", {{filterInfo, infoWithName(std::string(86, 'a'))}}, "kestrand",
         std::string(86, 'a')},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lookUpMachServiceName(layout, c.program, filesOf(c.files)), c.expected) << c.label;
    }
}

// Comparing addresses, not just text, shows that the name is kept for the life of the process and
// that callers may hold the reference. The value depends on where the test runs, so only its
// usability is checked.
TEST(MachServiceName, ProcessValueIsStableAndUsable) {
    const std::string& first = machServiceName();
    EXPECT_EQ(&first, &machServiceName());
    EXPECT_TRUE(ids::isUsableServiceName(first)) << first;
}

// The prefix is the folder above bin or libexec, after dots in the path are worked out. A build
// folder, a file directly under the root or a relative path says nothing about an installation and
// gives the default /opt/kestrand. "/bin/kestrand" does match the pattern, so its prefix is the
// root itself.
TEST(InstallLayout, FindsThePrefixFromAnInstalledExecutable) {
    const struct {
        const char* executable;
        const char* prefix;
    } cases[] = {
        {"/opt/kestrand/libexec/kestrand-daemon", "/opt/kestrand"},
        {"/opt/kestrand/bin/kestrand", "/opt/kestrand"},
        {"/srv/k/./libexec/../libexec/kestrand-filter", "/srv/k"},
        {"/home/me/build/daemon/kestrand-daemon", "/opt/kestrand"},
        {"/kestrand", "/opt/kestrand"},
        {"relative/bin/kestrand", "/opt/kestrand"},
        {"/bin/kestrand", "/"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(InstallLayout::fromExecutable(c.executable).prefix(), fs::path(c.prefix)) << c.executable;
    }
}

TEST(InstallLayout, FindsThePrefixThroughALinkOnceResolved) {
    // The process ID keeps parallel runs apart, and the removal that follows clears what an
    // aborted run with the same ID may have left.
    const fs::path root = fs::temp_directory_path() / ("kestrand-layout-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "prefix" / "bin");
    std::ofstream(root / "prefix" / "bin" / "kestrand") << "binary";
    fs::create_symlink(root / "prefix" / "bin" / "kestrand", root / "kestrand-link");
    // The link itself lies outside bin, so its own path would give the default prefix; it has to
    // be resolved first. The expected side is made canonical as well, because the temporary
    // directory may be reached through a link.
    const auto resolved = fs::canonical(root / "kestrand-link");
    EXPECT_EQ(InstallLayout::fromExecutable(resolved).prefix(), fs::canonical(root / "prefix"));
    fs::remove_all(root);
}

TEST(InstallLayout, NamesItsParts) {
    EXPECT_EQ(layout.daemonExecutable(), fs::path("/opt/kestrand/libexec/kestrand-daemon"));
    EXPECT_EQ(layout.filterExecutable(), fs::path("/opt/kestrand/libexec/kestrand-filter"));
    EXPECT_EQ(layout.appExecutable(), fs::path("/opt/kestrand/bin/kestrand"));
    EXPECT_EQ(layout.infoFile(ids::filterProgram), filterInfo);
}

// The root, top-level folders and shared ones such as /usr/local and /var/lib do not count, nor
// does a relative path. A path must also be in plain form already: "/opt/kestrand/" and
// "/opt/./kestrand" are refused though they lead to the same folder as an accepted one.
TEST(InstallLayout, OnlyAFolderOfItsOwnIsDedicated) {
    const struct {
        const char* prefix;
        bool dedicated;
    } cases[] = {
        {"/opt/kestrand", true}, {"/var/tmp/test-prefix", true}, {"/", false},
        {"/usr", false},         {"/opt", false},                {"/usr/local", false},
        {"/var/lib", false},     {"opt/kestrand", false},        {"/opt/kestrand/", false},
        {"/opt/../usr", false},  {"/opt/./kestrand", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(InstallLayout(c.prefix).isDedicated(), c.dedicated) << c.prefix;
    }
}

TEST(InfoFile, ReadsTheBundleIdentifier) {
    EXPECT_EQ(InfoFile::bundleIdentifier(R"({"CFBundleIdentifier":"studio.velno.Kestrand"})"),
              "studio.velno.Kestrand");
    // A wrong type, a wrong outer value and broken JSON all give an empty result instead of an
    // exception.
    EXPECT_FALSE(InfoFile::bundleIdentifier(R"({"CFBundleIdentifier":1})"));
    EXPECT_FALSE(InfoFile::bundleIdentifier(R"(["CFBundleIdentifier"])"));
    EXPECT_FALSE(InfoFile::bundleIdentifier("{"));
}

TEST(InfoFile, ReadsOnlySmallRegularFilesWithoutFollowingLinks) {
    const fs::path root = fs::temp_directory_path() / ("kestrand-info-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    std::ofstream(root / "small.json") << R"({"a":1})";
    // One byte over the limit, so the refusal comes from the size and not from the content.
    std::ofstream(root / "large.json") << std::string(InfoFile::largestSize + 1, ' ');
    fs::create_symlink(root / "small.json", root / "link.json");

    EXPECT_EQ(InfoFile::readText(root / "small.json"), R"({"a":1})");
    EXPECT_FALSE(InfoFile::readText(root / "large.json"));
    // The link points to the small file that was just read without trouble, so only the link can
    // be the reason for the refusal.
    EXPECT_FALSE(InfoFile::readText(root / "link.json"));
    EXPECT_FALSE(InfoFile::readText(root / "missing.json"));
    // A directory exists but is not a regular file, so it gives no text either.
    EXPECT_FALSE(InfoFile::readText(root));
    fs::remove_all(root);
}

TEST(Identifiers, SocketPathsLieInTheSocketFolder) {
    EXPECT_EQ(ids::socketPath(ids::daemonServiceName), "/run/kestrand/studio.velno.Kestrand.daemon.socket");
    EXPECT_EQ(ids::socketPath(ids::fallbackFilterServiceName),
              "/run/kestrand/M5RZ7TQ2WX.studio.velno.Kestrand.filter.socket");
    // A service name becomes a file name in the socket folder, so it must not be empty, start with
    // a dot or contain a slash, a space or a line break. Dots further in are fine, as the last
    // check shows.
    for (const char* bad : {"", ".hidden", "a/b", "..", "a b", "name\n"}) {
        EXPECT_FALSE(ids::isUsableServiceName(bad)) << bad;
    }
    EXPECT_TRUE(ids::isUsableServiceName("M5RZ7TQ2WX.studio.velno.Kestrand.filter"));
}

}  // namespace
}  // namespace kestrand
