/*
 * Exercises AtomicFile's writing, reading, setting aside, orphan removal and directory checks on
 * the real file system. Each test runs in a fresh temporary directory, and the helpers put,
 * contentsOf, modeOf and namesIn go straight to the file system, so AtomicFile's results are
 * judged without its own code. After a refusal or failure the tests look at what is left on disk
 * as well as at the error, such as old contents, modes and stray names. Some cases depend on the
 * umask or on running as root, and set or branch on that themselves.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "platform/AtomicFile.h"

using kestrand::AtomicFile;
namespace fs = std::filesystem;

namespace {

class AtomicFileTest : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp needs the six X at the end and overwrites them in place, so it gets a writable
        // string, and dir_ takes the result.
        std::string pattern = (fs::temp_directory_path() / "kestrand-atomic-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    fs::path dir_;
};

// Restores the process's umask when the test ends.
class ScopedUmask {
public:
    // umask sets the new mask and returns the old one in a single call. The mask belongs to the
    // whole process, so without the destructor later tests would run under it.
    explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(previous_); }

private:
    mode_t previous_;
};

// lstat reports on a link itself and not on its target. The mask 07777 drops the file type bits
// and keeps the permissions with setuid, setgid and sticky.
mode_t modeOf(const fs::path& p) {
    struct stat info {};
    EXPECT_EQ(::lstat(p.c_str(), &info), 0) << p;
    return info.st_mode & 07777;
}

// A file that cannot be opened reads as an empty string here, so an empty result does not prove
// that the file exists.
std::string contentsOf(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void put(const fs::path& p, const std::string& contents) {
    std::ofstream(p, std::ios::binary) << contents;
}

std::set<std::string> namesIn(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

}  // namespace

TEST_F(AtomicFileTest, WritesTheWholeFileWithExactlyTheGivenMode) {
    struct Case {
        mode_t umask, mode;
    };
    // A umask of 0277 would cut a plain create with 0600 down to 0400, so passing the mode to the
    // create call is not enough under it. From the second case on the target already exists, and
    // the last one must change its mode from 0600 to 0640.
    for (const Case c : {Case{0, 0600}, Case{077, 0600}, Case{0277, 0600}, Case{0, 0640}}) {
        ScopedUmask mask(c.umask);
        const fs::path target = dir_ / "state.json";
        // The NUL is added by count because a literal would end at it. Code that treats the text
        // as a C string would stop after 8 of the 200009 bytes.
        const std::string contents = std::string("{\"a\":1}\n") + std::string(1, '\0') + std::string(200000, 'x');
        ASSERT_EQ(AtomicFile::write(target, contents, c.mode), std::nullopt);
        EXPECT_EQ(contentsOf(target), contents);
        EXPECT_EQ(modeOf(target), c.mode) << std::oct << c.umask;
        EXPECT_EQ(namesIn(dir_), std::set<std::string>{"state.json"});
    }
}

TEST_F(AtomicFileTest, ReplacesByRenameSoOldReadersKeepTheOldFile) {
    const fs::path target = dir_ / "state.json";
    put(target, "old");
    ::chmod(target.c_str(), 0644);
    // Both names now share one inode. A rename moves only the target's name to a new file;
    // truncating in place would change the text seen through this link as well.
    fs::create_hard_link(target, dir_ / "reader-view");

    ASSERT_EQ(AtomicFile::write(target, "new", 0600), std::nullopt);
    EXPECT_EQ(contentsOf(target), "new");
    EXPECT_EQ(modeOf(target), 0600u);
    // The old inode was not truncated or rewritten in place.
    EXPECT_EQ(contentsOf(dir_ / "reader-view"), "old");
}

TEST_F(AtomicFileTest, ReplacesASymbolicLinkInsteadOfWritingThroughIt) {
    const fs::path elsewhere = dir_ / "elsewhere";
    put(elsewhere, "precious");
    fs::create_symlink(elsewhere, dir_ / "state.json");

    ASSERT_EQ(AtomicFile::write(dir_ / "state.json", "plan"), std::nullopt);
    EXPECT_FALSE(fs::is_symlink(dir_ / "state.json"));
    EXPECT_EQ(contentsOf(dir_ / "state.json"), "plan");
    EXPECT_EQ(contentsOf(elsewhere), "precious");
}

TEST_F(AtomicFileTest, FailedWriteLeavesTargetAndNoTemporaryFile) {
    // A directory in place of the file makes the final rename fail.
    fs::create_directory(dir_ / "state.json");
    put(dir_ / "state.json" / "inside", "kept");
    const auto error = AtomicFile::write(dir_ / "state.json", "plan");
    ASSERT_TRUE(error);
    EXPECT_NE(error->message.find((dir_ / "state.json").string()), std::string::npos) << error->message;
    EXPECT_EQ(namesIn(dir_), std::set<std::string>{"state.json"});
    EXPECT_EQ(contentsOf(dir_ / "state.json" / "inside"), "kept");
}

TEST_F(AtomicFileTest, WriteReportsAMissingDirectoryOrAPathWithoutFileName) {
    const auto missing = AtomicFile::write(dir_ / "absent" / "state.json", "plan");
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->isNotFound());

    const auto noName = AtomicFile::write(dir_ / "", "plan");
    ASSERT_TRUE(noName);
    EXPECT_EQ(noName->code, std::errc::invalid_argument);
    EXPECT_TRUE(namesIn(dir_).empty());
}

TEST_F(AtomicFileTest, ReadsExactBytesUpToTheCap) {
    // The length is given because the text holds a NUL; it equals the cap of 6 below, so a file
    // exactly as large as the cap is still read.
    const std::string contents = std::string("ab\0cd\xff", 6);
    put(dir_ / "f", contents);
    const auto whole = AtomicFile::read(dir_ / "f", 6);
    EXPECT_EQ(whole.error, std::nullopt);
    EXPECT_EQ(whole.contents, contents);

    put(dir_ / "empty", "");
    const auto empty = AtomicFile::read(dir_ / "empty");
    EXPECT_EQ(empty.error, std::nullopt);
    EXPECT_EQ(empty.contents, "");
}

TEST_F(AtomicFileTest, ReadRefusesWhatIsNotASmallRegularFile) {
    put(dir_ / "real", "data");
    put(dir_ / "big", "123456789");
    fs::create_symlink(dir_ / "real", dir_ / "link");
    fs::create_directory(dir_ / "folder");
    // Opening a FIFO for reading normally blocks until a writer comes, so a reader that simply
    // opens it would hang the test.
    ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);

    struct Case {
        const char* name;
        std::errc code;
        const char* words;
    };
    const Case cases[] = {
        {"link", std::errc::too_many_symbolic_link_levels, "symbolic link"},
        {"folder", std::errc::is_a_directory, "not a regular file"},
        {"fifo", std::errc::invalid_argument, "not a regular file"},
        {"big", std::errc::file_too_large, "larger than 8 bytes"},
        {"absent", std::errc::no_such_file_or_directory, "No such file"},
    };
    for (const auto& c : cases) {
        // With a cap of 8 the 9 bytes of big are one too many. Nothing may come back in contents,
        // not even the first 8.
        const auto result = AtomicFile::read(dir_ / c.name, 8);
        ASSERT_TRUE(result.error) << c.name;
        EXPECT_EQ(result.error->code, c.code) << c.name;
        EXPECT_NE(result.error->message.find(c.words), std::string::npos) << result.error->message;
        EXPECT_NE(result.error->message.find((dir_ / c.name).string()), std::string::npos) << result.error->message;
        EXPECT_TRUE(result.contents.empty()) << c.name;
    }
    EXPECT_EQ(contentsOf(dir_ / "real"), "data");
}

TEST_F(AtomicFileTest, SetAsideNeverReplacesAndCountsUpOnCollision) {
    put(dir_ / "state.json.broken", "first");
    put(dir_ / "state.json.broken-2", "second");
    put(dir_ / "state.json", "third");

    // The wanted name and its -2 are taken, so the search ends at -3. Renaming over an existing
    // name would lose an earlier file, which is why all three contents are checked afterwards.
    const auto moved = AtomicFile::setAside(dir_ / "state.json", "state.json.broken");
    ASSERT_EQ(moved.error, std::nullopt);
    EXPECT_EQ(moved.path, dir_ / "state.json.broken-3");
    EXPECT_EQ(contentsOf(dir_ / "state.json.broken"), "first");
    EXPECT_EQ(contentsOf(dir_ / "state.json.broken-2"), "second");
    EXPECT_EQ(contentsOf(dir_ / "state.json.broken-3"), "third");
    EXPECT_FALSE(fs::exists(dir_ / "state.json"));

    put(dir_ / "lists.json", "fresh");
    const auto free = AtomicFile::setAside(dir_ / "lists.json", "lists.json.broken");
    ASSERT_EQ(free.error, std::nullopt);
    EXPECT_EQ(free.path, dir_ / "lists.json.broken");
}

TEST_F(AtomicFileTest, SetAsideRefusesOtherDirectoriesAndReportsAMissingFile) {
    put(dir_ / "state.json", "kept");
    // The second argument is a name within the file's own directory, so a path separator or a dot
    // entry is refused and the file stays where it is.
    for (const std::string bad : {"", ".", "..", "../escape", "sub/name"}) {
        const auto result = AtomicFile::setAside(dir_ / "state.json", bad);
        ASSERT_TRUE(result.error) << bad;
        EXPECT_EQ(result.error->code, std::errc::invalid_argument) << bad;
        EXPECT_TRUE(result.path.empty());
    }
    EXPECT_EQ(contentsOf(dir_ / "state.json"), "kept");
    EXPECT_EQ(namesIn(dir_), std::set<std::string>{"state.json"});

    const auto missing = AtomicFile::setAside(dir_ / "absent.json", "absent.json.broken");
    ASSERT_TRUE(missing.error);
    EXPECT_TRUE(missing.error->isNotFound());
}

TEST_F(AtomicFileTest, EnsurePrivateDirectoryCreatesOrFixesTheCallersOwn) {
    // With no umask a directory created with the usual 0777 would stay open to all, so 0700 must
    // come from ensurePrivateDirectory itself.
    ScopedUmask mask(0);
    const fs::path created = dir_ / "state";
    ASSERT_EQ(AtomicFile::ensurePrivateDirectory(created), std::nullopt);
    EXPECT_TRUE(fs::is_directory(created));
    EXPECT_EQ(modeOf(created), 0700u);

    ::chmod(created.c_str(), 0755);
    put(created / "state.json", "kept");
    ASSERT_EQ(AtomicFile::ensurePrivateDirectory(created), std::nullopt);
    EXPECT_EQ(modeOf(created), 0700u);
    EXPECT_EQ(contentsOf(created / "state.json"), "kept");

    ASSERT_EQ(AtomicFile::ensurePrivateDirectory(created), std::nullopt);
    EXPECT_EQ(modeOf(created), 0700u);
}

TEST_F(AtomicFileTest, EnsurePrivateDirectoryRefusesLinksFilesAndOthersDirectories) {
    const fs::path real = dir_ / "real";
    fs::create_directory(real);
    ::chmod(real.c_str(), 0755);
    fs::create_directory_symlink(real, dir_ / "link");
    put(dir_ / "file", "x");

    struct Case {
        fs::path path;
        const char* words;
    };
    // The last path has a missing parent: one level may be created, not a chain, and the check on
    // absent at the end confirms that.
    std::vector<Case> cases = {{dir_ / "link", "symbolic link"},
                               {dir_ / "file", "not a directory"},
                               {dir_ / "absent" / "deeper", "No such file"}};
    if (::geteuid() == 0) {
        const fs::path foreign = dir_ / "foreign";
        fs::create_directory(foreign);
        ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
        cases.push_back({foreign, "belongs to user 65534"});
    } else {
        // Owned by root, so never by this unprivileged test.
        cases.push_back({"/", "belongs to user 0"});
    }
    for (const auto& c : cases) {
        const auto error = AtomicFile::ensurePrivateDirectory(c.path);
        ASSERT_TRUE(error) << c.path;
        EXPECT_NE(error->message.find(c.words), std::string::npos) << error->message;
    }
    // Neither the link's target nor the file was changed.
    EXPECT_EQ(modeOf(real), 0755u);
    EXPECT_EQ(contentsOf(dir_ / "file"), "x");
    EXPECT_FALSE(fs::exists(dir_ / "absent"));
}

namespace {

TEST_F(AtomicFileTest, RemoveOrphansTakesOnlyTheTemporaryFilesOfThatFile) {
    const fs::path target = dir_ / "state.json";
    ASSERT_EQ(AtomicFile::write(target, "{}"), std::nullopt);
    const auto make = [&](const std::string& name) { std::ofstream(dir_ / name) << "x"; };
    // A match needs the leading dot, the target's name, .tmp- and exactly 16 lowercase hex digits.
    // The names that stay break this by capitals, by 4 or 17 digits, by another file's name or by
    // the missing dot.
    make(".state.json.tmp-0123456789abcdef");
    make(".state.json.tmp-00000000000000ff");
    // Not temporary files of state.json's saves.
    make(".state.json.tmp-0123456789ABCDEF");
    make(".state.json.tmp-0123");
    make(".state.json.tmp-0123456789abcdef0");
    make(".plan.json.tmp-0123456789abcdef");
    make("state.json.broken-20261215T051310Z");
    make("state.json.tmp-0123456789abcdef");
    // A link with a temporary name goes, its target stays.
    make("kept");
    fs::create_symlink(dir_ / "kept", dir_ / ".state.json.tmp-aaaaaaaaaaaaaaaa");

    EXPECT_EQ(AtomicFile::removeOrphans(target), 3u);
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{".state.json.tmp-0123456789ABCDEF", ".state.json.tmp-0123",
                                            ".state.json.tmp-0123456789abcdef0", ".plan.json.tmp-0123456789abcdef",
                                            "state.json.broken-20261215T051310Z", "state.json.tmp-0123456789abcdef",
                                            "kept", "state.json"}));
    // Nothing is left to take, and a folder that does not exist has nothing.
    EXPECT_EQ(AtomicFile::removeOrphans(target), 0u);
    EXPECT_EQ(AtomicFile::removeOrphans(dir_ / "missing-folder" / "state.json"), 0u);
}

}  // namespace
