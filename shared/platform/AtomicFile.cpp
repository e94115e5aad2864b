/*
 * Replaces, reads, and moves aside whole files, and prepares a private directory for them, using
 * POSIX and Linux calls. A write fills a temporary file next to the target and renames it over the
 * target, so a reader finds either the old contents or the new. Temporaries follow one naming
 * scheme, by which those left behind by an interrupted write can be found and removed. Failed
 * system calls are returned as an error with a message, taken from errno before another call can
 * change it.
 */
#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <random>
#include <utility>

#include <fmt/format.h>

namespace kestrand {

namespace {

// Owns one file descriptor.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    // Takes the descriptor over and leaves -1 in the source, so the source's destructor does not
    // close what this object now holds.
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~Descriptor() { reset(); }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes now and reports the close's own failure (a delayed write error).
    int close() {
        // Forgets the number whatever close() returns: Linux frees a descriptor even when closing
        // it reports an error, and a second close could hit a file opened since.
        const int result = fd_ >= 0 ? ::close(fd_) : 0;
        fd_ = -1;
        return result;
    }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

// Call it straight after the failed call; any later one may overwrite errno.
std::error_code lastError() { return {errno, std::generic_category()}; }

AtomicFile::Error failure(std::error_code code, std::string message) { return {code, std::move(message)}; }

AtomicFile::Error cannot(const char* verb, const std::filesystem::path& path, std::error_code code) {
    return failure(code, fmt::format("Kestrand cannot {} {}: {}.", verb, path.string(), code.message()));
}

// A bare "plan.json" has an empty parent, which open() would refuse, so it becomes ".".
std::filesystem::path directoryOf(const std::filesystem::path& path) {
    const std::filesystem::path parent = path.parent_path();
    return parent.empty() ? std::filesystem::path(".") : parent;
}

// A slash would lead into another directory, and a NUL would cut the name short when it is passed
// as a C string.
bool isPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

constexpr std::size_t keptNameBytes = 200;
constexpr std::size_t temporarySuffixHexDigits = 16;

std::string temporaryPrefix(const std::string& target) {
    // Leaves room for the suffix within the 255-byte limit of a file name.
    return fmt::format(".{}.tmp-", target.substr(0, keptNameBytes));
}

std::string temporaryName(const std::string& target) {
    thread_local std::mt19937_64 random{std::random_device{}()};
    // Padded to 16 digits, because isTemporaryNameOf() accepts no other length.
    return fmt::format("{}{:016x}", temporaryPrefix(target), random());
}

// For "plan.json", ".plan.json.tmp-00000000000000ff" matches; a shorter suffix or capital hex
// digits do not.
bool isTemporaryNameOf(const std::string& name, const std::string& target) {
    const std::string prefix = temporaryPrefix(target);
    if (!name.starts_with(prefix) || name.size() != prefix.size() + temporarySuffixHexDigits) return false;
    return name.find_first_not_of("0123456789abcdef", prefix.size()) == std::string::npos;
}

// The calls made relative to this descriptor stay in the same directory even if its path is
// renamed meanwhile.
int openDirectory(const std::filesystem::path& directory) {
    return ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

bool writeAll(int fd, std::string_view contents) {
    // write() may take only part: of 10 bytes it may accept 4, and the loop goes on with the other
    // 6. Empty contents succeed without a call.
    while (!contents.empty()) {
        const ssize_t n = ::write(fd, contents.data(), contents.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        contents.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Renames without replacing: the kernel's no-replace rename, or a hard link
// and unlink where the file system lacks it (both fail on an existing name).
int renameNoReplace(int dirfd, const std::string& from, const std::string& to) {
    // Only "not supported" answers lead to the fallback. EEXIST goes back to the caller, since
    // setAside() uses it to try another name.
    if (::renameat2(dirfd, from.c_str(), dirfd, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    if (::linkat(dirfd, from.c_str(), dirfd, to.c_str(), 0) != 0) return -1;
    return ::unlinkat(dirfd, from.c_str(), 0);
}

}  // namespace

// The old file stays untouched until the rename, and a symbolic link at the path is replaced, not
// followed. If only the last step, syncing the directory, fails, an error is returned although the
// new contents are already in place.
std::optional<AtomicFile::Error> AtomicFile::write(const std::filesystem::path& path, std::string_view contents,
                                                   mode_t mode) {
    const std::string name = path.filename().string();
    if (!isPlainName(name)) {
        return failure(std::make_error_code(std::errc::invalid_argument),
                       fmt::format("Kestrand cannot write {}: the path names no file.", path.string()));
    }
    Descriptor directory(openDirectory(directoryOf(path)));
    if (!directory.valid()) return cannot("write", path, lastError());

    std::string temporary;
    Descriptor file;
    // Only a name already taken is worth another try; any other error ends the loop at once.
    for (int attempt = 0; attempt < 16 && !file.valid(); ++attempt) {
        temporary = temporaryName(name);
        file = Descriptor(::openat(directory.get(), temporary.c_str(),
                                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        // Assigning an empty descriptor to an empty one closes nothing, so errno is still the one
        // openat() set.
        if (!file.valid() && errno != EEXIST) break;
    }
    if (!file.valid()) return cannot("write", path, lastError());

    // Past this point every failure removes the temporary file again.
    const auto abandon = [&](std::error_code code) {
        // The error code was passed in before this point, so closing and unlinking cannot replace
        // it.
        file.reset();
        ::unlinkat(directory.get(), temporary.c_str(), 0);
        return cannot("write", path, code);
    };
    // The umask may have narrowed the mode; the file gets exactly the one asked.
    if (::fchmod(file.get(), mode) != 0) return abandon(lastError());
    if (!writeAll(file.get(), contents)) return abandon(lastError());
    // The data must be on disk before the rename; otherwise a crash could leave the final name
    // pointing to an incomplete file.
    if (::fsync(file.get()) != 0) return abandon(lastError());
    if (file.close() != 0) return abandon(lastError());
    // Both names are in one directory, hence on one file system, which rename() needs to replace
    // the target in a single step.
    if (::renameat(directory.get(), temporary.c_str(), directory.get(), name.c_str()) != 0) {
        return abandon(lastError());
    }
    // The rename is durable only once the directory is on disk too.
    if (::fsync(directory.get()) != 0) return cannot("write", path, lastError());
    return std::nullopt;
}

// Does what it can: a missing folder or an error along the way ends the scan, and the count so far
// is returned. The temporary of a write still under way matches too, so do not run it alongside a
// write to the same path.
std::size_t AtomicFile::removeOrphans(const std::filesystem::path& path) {
    const std::string target = path.filename().string();
    if (!isPlainName(target)) return 0;
    const std::filesystem::path folder = directoryOf(path);
    std::size_t removed = 0;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        if (!isTemporaryNameOf(entry->path().filename().string(), target)) continue;
        // unlink() removes a link itself, never what it points to.
        if (::unlink(entry->path().c_str()) == 0) ++removed;
    }
    return removed;
}

// maxSize is inclusive. An empty file gives an empty string and no error, so callers must look at
// the error to tell it from a failure.
AtomicFile::ReadResult AtomicFile::read(const std::filesystem::path& path, std::size_t maxSize) {
    // Non-blocking, so that a FIFO planted in place of the file cannot stall
    // the reader before the type check refuses it.
    Descriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.valid()) {
        // O_NOFOLLOW makes open() fail this way on a link in the last part of the path; links in
        // the directories before it are still followed.
        if (errno == ELOOP) {
            return {{}, failure(lastError(), fmt::format("Kestrand does not read {}: it is a symbolic link.",
                                                         path.string()))};
        }
        return {{}, cannot("read", path, lastError())};
    }
    struct stat info {};
    // Asks the open descriptor, not the path, so the checks concern the very file that is read.
    if (::fstat(file.get(), &info) != 0) return {{}, cannot("read", path, lastError())};
    if (!S_ISREG(info.st_mode)) {
        const auto code = std::make_error_code(S_ISDIR(info.st_mode) ? std::errc::is_a_directory
                                                                     : std::errc::invalid_argument);
        return {{}, failure(code, fmt::format("Kestrand does not read {}: it is not a regular file.",
                                              path.string()))};
    }
    const auto tooLarge = [&] {
        return failure(std::make_error_code(std::errc::file_too_large),
                       fmt::format("Kestrand does not read {}: it is larger than {} bytes.", path.string(),
                                   maxSize));
    };
    if (static_cast<std::uintmax_t>(info.st_size) > maxSize) return {{}, tooLarge()};

    // The file may still grow while it is read; the cap holds regardless.
    std::string contents;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return {{}, cannot("read", path, lastError())};
        }
        if (n == 0) break;
        // Checked before appending, so contents never exceeds the cap. With a cap of 100000, a
        // first read of 65536 bytes fits and a second of the same size, making 131072, is refused.
        if (contents.size() + static_cast<std::size_t>(n) > maxSize) return {{}, tooLarge()};
        contents.append(buffer, static_cast<std::size_t>(n));
    }
    return {std::move(contents), std::nullopt};
}

// Keeps the file in its directory under newName or the first free numbered variant, and returns
// the path it got.
AtomicFile::SetAsideResult AtomicFile::setAside(const std::filesystem::path& path, const std::string& newName) {
    const std::string name = path.filename().string();
    if (!isPlainName(name) || !isPlainName(newName)) {
        return {{}, failure(std::make_error_code(std::errc::invalid_argument),
                            fmt::format("Kestrand cannot move {} aside as \"{}\": that is not a plain file name.",
                                        path.string(), newName))};
    }
    const std::filesystem::path directoryPath = directoryOf(path);
    Descriptor directory(openDirectory(directoryPath));
    if (!directory.valid()) return {{}, cannot("move aside", path, lastError())};

    constexpr int maxAttempts = 1000;
    for (int k = 1; k <= maxAttempts; ++k) {
        // Tries "old", then "old-2", "old-3" and so on up to "old-1000".
        const std::string candidate = k == 1 ? newName : fmt::format("{}-{}", newName, k);
        // Testing the name and taking it are one step, so a file created by another process in
        // between is not overwritten.
        if (renameNoReplace(directory.get(), name, candidate) == 0) {
            ::fsync(directory.get());
            return {directoryPath / candidate, std::nullopt};
        }
        if (errno != EEXIST) return {{}, cannot("move aside", path, lastError())};
    }
    return {{}, failure(std::make_error_code(std::errc::file_exists),
                        fmt::format("Kestrand cannot move {} aside: the names {} to {}-{} are all taken.",
                                    path.string(), newName, newName, maxAttempts))};
}

// Creates the last directory of the path only; a missing parent is an error. An existing directory
// is accepted if it belongs to the effective user, and its mode is then corrected.
std::optional<AtomicFile::Error> AtomicFile::ensurePrivateDirectory(const std::filesystem::path& path, mode_t mode) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        if (errno != ENOENT) return cannot("use the directory", path, lastError());
        // Another process may create it at the same time; that one is checked below.
        if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST) {
            return cannot("create the directory", path, lastError());
        }
    }
    // Opened without following a link, so the checks below and the mode
    // change apply to the very directory that was looked at.
    Descriptor directory(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!directory.valid()) {
        // Kept aside, because the lstat() below may change errno.
        const int error = errno;
        // With O_DIRECTORY a link may be reported as ENOTDIR, so a second look decides which
        // message is right.
        if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
            return failure(std::error_code(ELOOP, std::generic_category()),
                           fmt::format("Kestrand does not use {}: it is a symbolic link.", path.string()));
        }
        if (error == ENOTDIR) {
            return failure(std::error_code(error, std::generic_category()),
                           fmt::format("Kestrand does not use {}: it is not a directory.", path.string()));
        }
        return cannot("use the directory", path, std::error_code(error, std::generic_category()));
    }
    if (::fstat(directory.get(), &info) != 0) return cannot("use the directory", path, lastError());
    if (info.st_uid != ::geteuid()) {
        return failure(std::make_error_code(std::errc::permission_denied),
                       fmt::format("Kestrand does not use {}: it belongs to user {}, not to user {}.",
                                   path.string(), info.st_uid, ::geteuid()));
    }
    // Compares the permission bits with setuid, setgid and sticky included. Asked for 0700, a
    // directory with 0755 is changed; this also undoes what the umask took away in mkdir().
    if ((info.st_mode & 07777) != mode && ::fchmod(directory.get(), mode) != 0) {
        return cannot("set the mode of", path, lastError());
    }
    return std::nullopt;
}

}  // namespace kestrand
