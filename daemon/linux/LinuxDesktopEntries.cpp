/*
 * Maps a desktop-file id and a uid to the canonical paths of the programs that its desktop entries
 * start. programs() asks for the user's home, builds the applications folders and the program
 * search folders from it, and walks the former for files whose id matches. Each match passes
 * through readEntry, the DesktopExec parser and resolvedProgram; a failure at one of these steps
 * drops that file and the walk goes on. Matching uses file names alone, so only files with the
 * wanted id are opened.
 */
#include "daemon/linux/LinuxDesktopEntries.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

#include "daemon/DesktopExec.h"

namespace kestrand {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t largestEntry = 64 * 1024;
constexpr int deepestFolder = 4;
constexpr std::size_t mostEntriesPerFolder = 20000;

// Desktop files lie in folders that users can write (their own) and may be
// links to anything: only a regular file is read, without blocking, and
// only up to the size of any real desktop entry.
std::optional<std::string> readEntry(const fs::path& path) {
    // O_NONBLOCK matters when the path is a FIFO: a plain read-only open would wait until some
    // writer appears. The type can only be tested on the descriptor afterwards.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat status {};
    std::optional<std::string> text;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size <= static_cast<off_t>(largestEntry)) {
        text.emplace();
        char buffer[4096];
        for (;;) {
            const ssize_t count = ::read(fd, buffer, sizeof buffer);
            if (count == 0) break;
            if (count < 0) {
                if (errno == EINTR) continue;
                text.reset();
                break;
            }
            text->append(buffer, static_cast<std::size_t>(count));
            // The file may grow after fstat, so the limit is checked again while reading. Too much
            // text yields nothing rather than a cut entry; exactly 65536 bytes still pass.
            if (text->size() > largestEntry) {
                text.reset();
                break;
            }
        }
    }
    ::close(fd);
    return text;
}

// The files below folder whose desktop-file id (the relative path with "/"
// made "-") is wanted. Links to folders are not followed, so a loop of
// links cannot trap the walk.
void collectEntries(const fs::path& folder, const std::string& idPrefix, const std::string& wanted, int depth,
                    std::vector<fs::path>& found) {
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    std::size_t seen = 0;
    // A folder that is missing or cannot be opened sets error and the loop is not entered, which
    // leaves found as it was. The cap counts entries of every kind, also those skipped with
    // continue.
    for (const fs::directory_iterator end; !error && entries != end && seen < mostEntriesPerFolder;
         entries.increment(error), ++seen) {
        const fs::path& path = entries->path();
        const std::string name = path.filename().string();
        std::error_code statusError;
        const fs::file_status status = entries->symlink_status(statusError);
        if (statusError) continue;
        if (fs::is_directory(status)) {
            // The folder name becomes part of the id: kde/foo.desktop is compared as
            // "kde-foo.desktop". The top folder has depth 0, so files at most four folders down
            // are reached.
            if (depth < deepestFolder) collectEntries(path, idPrefix + name + "-", wanted, depth + 1, found);
            continue;
        }
        // One id can match several files, since a-b.desktop and a/b.desktop both give
        // "a-b.desktop"; hence found is a list. A link to a file is matched by its own name.
        if (idPrefix + name == wanted) found.push_back(path);
    }
}

bool isExecutableFile(const fs::path& path) {
    struct stat status {};
    // stat follows links, so a link to a program counts. One execute bit of owner, group or others
    // is enough.
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && (status.st_mode & 0111) != 0;
}

std::optional<std::string> resolvedProgram(const std::string& program, const std::vector<fs::path>& search) {
    std::optional<fs::path> candidate;
    if (program.find('/') != std::string::npos) {
        if (program.front() != '/') return std::nullopt;  // relative to what?
        if (isExecutableFile(program)) candidate = fs::path(program);
    } else {
        // The first folder holding an executable of that name wins, so the order made by
        // searchFolders decides between programs of the same name.
        for (const auto& folder : search) {
            const fs::path path = folder / program;
            if (isExecutableFile(path)) {
                candidate = path;
                break;
            }
        }
    }
    if (!candidate) return std::nullopt;
    std::error_code error;
    // Resolving links gives one spelling per program: where /bin links to /usr/bin, both routes
    // end in the same string, and programs() can drop the second by plain comparison.
    const fs::path canonical = fs::canonical(*candidate, error);
    if (error) return std::nullopt;
    return canonical.string();
}

std::vector<fs::path> dataFolders() {
    const char* value = std::getenv("XDG_DATA_DIRS");
    const std::string text = value && *value ? value : "/usr/local/share:/usr/share";
    std::vector<fs::path> folders;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(':', start);
        if (end == std::string::npos) end = text.size();
        const fs::path folder(text.substr(start, end - start));
        // Empty and relative pieces are dropped: "/a::b:/c" gives /a/applications and
        // /c/applications.
        if (folder.is_absolute()) folders.push_back(folder / "applications");
        start = end + 1;
    }
    return folders;
}

// The first occurrence keeps its place, so a folder listed twice is walked once, at its earlier
// position.
void appendUnique(std::vector<fs::path>& into, const fs::path& path) {
    if (std::find(into.begin(), into.end(), path) == into.end()) into.push_back(path);
}

}  // namespace

DesktopFolders DesktopFolders::standard() {
    DesktopFolders folders;
    folders.system = dataFolders();
    // XDG_DATA_DIRS may already name this folder; applicationFolders() drops the second mention.
    folders.system.push_back("/var/lib/flatpak/exports/share/applications");
    folders.userRelative = {".local/share/applications", ".local/share/flatpak/exports/share/applications"};
    folders.userSearchRelative = {".local/bin"};
    folders.systemSearch = {"/usr/local/bin", "/usr/bin", "/bin", "/usr/local/sbin", "/usr/sbin",
                            "/sbin", "/usr/games", "/usr/local/games"};
    return folders;
}

LinuxDesktopEntries::LinuxDesktopEntries(DesktopFolders folders, HomeLookup homeOf)
    : folders_(std::move(folders)), homeOf_(std::move(homeOf)) {}

std::optional<fs::path> LinuxDesktopEntries::passwdHome(std::uint32_t uid) {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
    passwd entry{};
    passwd* result = nullptr;
    // ERANGE means the buffer was too small for the account's strings. It doubles up to 1 MiB, so
    // from 16384 bytes there are at most six enlargements. An unknown uid ends the loop with
    // result still null.
    while (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &result) == ERANGE && buffer.size() < 1048576) {
        buffer.resize(buffer.size() * 2);
    }
    if (!result || !result->pw_dir) return std::nullopt;
    // pw_dir points into buffer, which dies with this call, so the path takes its own copy.
    fs::path home(result->pw_dir);
    if (!home.is_absolute()) return std::nullopt;
    return home;
}

// User folders come before system ones, and programs() keeps that order in its result. Without a
// home only the system folders remain.
std::vector<fs::path> LinuxDesktopEntries::applicationFolders(const std::optional<fs::path>& home) const {
    std::vector<fs::path> folders;
    if (home) {
        for (const auto& relative : folders_.userRelative) appendUnique(folders, *home / relative);
    }
    for (const auto& folder : folders_.system) appendUnique(folders, folder);
    return folders;
}

std::vector<fs::path> LinuxDesktopEntries::searchFolders(const std::optional<fs::path>& home) const {
    std::vector<fs::path> folders;
    if (home) {
        for (const auto& relative : folders_.userSearchRelative) appendUnique(folders, *home / relative);
    }
    for (const auto& folder : folders_.systemSearch) appendUnique(folders, folder);
    return folders;
}

std::vector<std::string> LinuxDesktopEntries::programs(std::string_view desktopFileID, std::uint32_t uid) const {
    // The suffix is appended here, so wanted is never empty and front() is valid below. An empty
    // id becomes ".desktop" and is refused by the test for a leading dot.
    const std::string wanted = DesktopExec::withoutDesktopSuffix(desktopFileID) + ".desktop";
    // Names with a path separator, or "." and ".." forms, are no ids.
    if (wanted.find('/') != std::string::npos || wanted.front() == '.') return {};
    const auto home = homeOf_ ? homeOf_(uid) : std::nullopt;
    const auto search = searchFolders(home);
    std::vector<std::string> programs;
    // The search does not stop at the first folder with a match: a user's entry and a system entry
    // of the same id both contribute their programs.
    for (const auto& folder : applicationFolders(home)) {
        std::vector<fs::path> files;
        collectEntries(folder, "", wanted, 0, files);
        for (const auto& file : files) {
            const auto text = readEntry(file);
            if (!text) continue;
            const auto exec = DesktopExec::execValue(*text);
            if (!exec) continue;
            const auto program = DesktopExec::program(*exec);
            if (!program) continue;
            if (auto resolved = resolvedProgram(*program, search)) {
                if (std::find(programs.begin(), programs.end(), *resolved) == programs.end()) {
                    programs.push_back(std::move(*resolved));
                }
            }
        }
    }
    return programs;
}

}  // namespace kestrand
