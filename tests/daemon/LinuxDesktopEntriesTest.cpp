/*
 * Tests how a desktop entry's id is turned into the programs it starts, for a given user. Each
 * test builds entry files and programs in a temporary folder that stands for the system and one
 * home, then asks for an id and compares the resolved paths. Other cases check that odd ids, files
 * and links give an empty list, not an error or an endless wait. The last test checks the standard
 * folders, which depend on an environment variable of the whole process.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "daemon/linux/LinuxDesktopEntries.h"
#include "tests/daemon/DaemonTestSupport.h"

using namespace kestrand;

namespace {

namespace fs = std::filesystem;

// Lays out two system entry folders, a system search folder and the same kinds of folder below a
// home. The user's folders are relative, since they are joined to the home found for the uid asked
// about.
class LinuxDesktopEntriesTest : public testing::Test {
protected:
    LinuxDesktopEntriesTest() {
        folders.system = {root() / "share/applications", root() / "flatpak/applications"};
        folders.userRelative = {".local/share/applications"};
        folders.userSearchRelative = {".local/bin"};
        folders.systemSearch = {root() / "bin"};
    }

    fs::path root() const { return temp.path(); }

    fs::path program(const fs::path& relative, bool executable = true) {
        const auto file = temp.write(relative, "#!/bin/true\n");
        fs::permissions(file, executable ? fs::perms(0755) : fs::perms(0644));
        // The canonical path is what the lookup reports, as links are resolved. It also keeps the
        // comparison right where the temporary folder is itself reached through a link.
        return fs::canonical(file);
    }

    void entry(const fs::path& relative, const std::string& exec) {
        temp.write(relative, "[Desktop Entry]\nType=Application\nName=App\nExec=" + exec + "\n");
    }

    // Builds a new object for each call, so a test may go on adding files between lookups. Only
    // uid 1000 has a home; other uids stand for users whose home is not known. The home is
    // captured by value because the lookup is kept in the returned object.
    LinuxDesktopEntries entries() const {
        const fs::path home = root() / "home";
        return LinuxDesktopEntries(folders, [home](std::uint32_t uid) -> std::optional<fs::path> {
            if (uid == 1000) return home;
            return std::nullopt;
        });
    }

    test::TempFolder temp;
    DesktopFolders folders;
};

TEST_F(LinuxDesktopEntriesTest, GathersTheProgramsOfEveryFolder) {
    const auto editor = program("opt/editor/editor");
    const auto userEditor = program("home/opt/editor");
    // The same id exists in the system's folder and in the user's. Both programs are wanted, with
    // the user's first. This entry also has quotes and a field code, neither of which belongs to
    // the path.
    entry("share/applications/org.example.Editor.desktop", "\"" + editor.string() + "\" %F");
    entry("home/.local/share/applications/org.example.Editor.desktop", userEditor.string() + " --user");
    entry("share/applications/other.desktop", editor.string() + "-other");

    const auto found = entries().programs("org.example.Editor.desktop", 1000);
    EXPECT_EQ(found, (std::vector<std::string>{userEditor.string(), editor.string()}));
    // Without the suffix the id is the same.
    EXPECT_EQ(entries().programs("org.example.Editor", 1000), found);
    // Another user has no such home: only the system's entry counts.
    EXPECT_EQ(entries().programs("org.example.Editor.desktop", 1001), (std::vector<std::string>{editor.string()}));
}

TEST_F(LinuxDesktopEntriesTest, ResolvesBareNamesAndLinks) {
    const auto viewer = program("bin/viewer");
    // The entry below names the link, but the program reported must be the file it leads to.
    fs::create_symlink(viewer, root() / "bin/viewer-link");
    const auto userTool = program("home/.local/bin/tool");
    // The same name as in the user's own bin folder, so the result shows which folder is searched
    // first.
    program("bin/tool");
    entry("share/applications/kde/org.example.Viewer.desktop", "viewer-link %u");
    entry("flatpak/applications/org.example.Tool.desktop", "tool");

    // A file in a subfolder has the subfolder in its id.
    EXPECT_EQ(entries().programs("kde-org.example.Viewer.desktop", 1000), (std::vector<std::string>{viewer.string()}));
    EXPECT_TRUE(entries().programs("org.example.Viewer.desktop", 1000).empty());
    // The user's own bin folder comes first, as in a login shell's PATH.
    EXPECT_EQ(entries().programs("org.example.Tool.desktop", 1000), (std::vector<std::string>{userTool.string()}));
    EXPECT_EQ(entries().programs("org.example.Tool.desktop", 1001),
              (std::vector<std::string>{fs::canonical(root() / "bin/tool").string()}));
}

TEST_F(LinuxDesktopEntriesTest, FindsNothingItCannotRun) {
    // It lies in a search folder and is found by name, but has mode 0644, so it is the missing
    // execute permission that rules it out.
    program("bin/plain", false);
    entry("share/applications/missing.desktop", "/nonexistent/program");
    entry("share/applications/relative.desktop", "sub/program");
    entry("share/applications/plain.desktop", "plain");
    entry("share/applications/fieldcode.desktop", "%U");
    temp.write("share/applications/noexec.desktop", "[Desktop Entry]\nName=X\n");
    for (const char* id : {"missing.desktop", "relative.desktop", "plain.desktop", "fieldcode.desktop",
                           "noexec.desktop", "absent.desktop"}) {
        EXPECT_TRUE(entries().programs(id, 1000).empty()) << id;
    }
}

TEST_F(LinuxDesktopEntriesTest, RefusesIdsThatAreNoFileNames) {
    // The entries and the program exist at the very places that "../x.desktop" and "sub/y.desktop"
    // lead to. An id used as a path would find them, so an empty result proves the refusal. The
    // entry in the subfolder has the id "sub-y.desktop".
    const auto editor = program("bin/editor");
    entry("share/x.desktop", editor.string());
    entry("share/applications/sub/y.desktop", editor.string());
    for (const char* id : {"../x.desktop", "sub/y.desktop", "", ".desktop"}) {
        EXPECT_TRUE(entries().programs(id, 1000).empty()) << id;
    }
}

TEST_F(LinuxDesktopEntriesTest, SkipsWhatIsNoRegularFileWithoutWaiting) {
    // mkfifo makes no parent folders, and nothing has been written here yet.
    fs::create_directories(root() / "share/applications");
    // A plain open for reading would block until something opens the other end for writing, so the
    // test would hang instead of failing.
    ASSERT_EQ(::mkfifo((root() / "share/applications/fifo.desktop").c_str(), 0644), 0);
    // Leads to a device that never ends, so reading until the end of the file would not return.
    fs::create_symlink("/dev/zero", root() / "share/applications/zero.desktop");
    // The entry itself is well formed and its Exec line comes early; its size of over 200000 bytes
    // is what rules it out.
    temp.write("share/applications/huge.desktop", "[Desktop Entry]\nExec=/bin/true\n" + std::string(200000, '#'));
    EXPECT_TRUE(entries().programs("fifo.desktop", 1000).empty());
    EXPECT_TRUE(entries().programs("zero.desktop", 1000).empty());
    EXPECT_TRUE(entries().programs("huge.desktop", 1000).empty());
}

TEST_F(LinuxDesktopEntriesTest, DoesNotFollowFolderLinks) {
    const auto editor = program("bin/editor");
    entry("share/applications/loop/app.desktop", editor.string());
    // The link points back to the folder above it. A walk that followed it would go round in
    // circles and find the same file under ever longer ids, the first of which is asked for below.
    fs::create_directory_symlink(root() / "share/applications", root() / "share/applications/loop/again");
    EXPECT_EQ(entries().programs("loop-app.desktop", 1000), (std::vector<std::string>{editor.string()}));
    EXPECT_TRUE(entries().programs("loop-again-loop-app.desktop", 1000).empty());
}

TEST(DesktopFolders, StandardFoldersFollowXdgDataDirs) {
    const char* before = std::getenv("XDG_DATA_DIRS");
    // Copied into a string at once, because the pointer from getenv may no longer be valid after
    // setenv.
    const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;

    ::setenv("XDG_DATA_DIRS", "/a:relative/b::/d/", 1);
    // Of "/a:relative/b::/d/" the relative and the empty parts are dropped, and the slash at the
    // end of "/d/" does not double. The flatpak folder is added after those of the variable.
    EXPECT_EQ(DesktopFolders::standard().system,
              (std::vector<fs::path>{"/a/applications", "/d/applications",
                                     "/var/lib/flatpak/exports/share/applications"}));
    ::unsetenv("XDG_DATA_DIRS");
    EXPECT_EQ(DesktopFolders::standard().system,
              (std::vector<fs::path>{"/usr/local/share/applications", "/usr/share/applications",
                                     "/var/lib/flatpak/exports/share/applications"}));

    // If the variable was not set before, the unsetenv above has already restored that state.
    if (saved) ::setenv("XDG_DATA_DIRS", saved->c_str(), 1);
}

}  // namespace
