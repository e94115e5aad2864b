/*
 * Sets, clears or reads the immutable flag over a directory tree or a single file. Both public
 * calls go through walk(), which runs one TreeWalk and returns the report it filled. run() opens
 * the root and notes its device, then visit() handles one entry and, for a directory, passes the
 * listed names to visitChild(), which calls visit() again. Entries are reached through descriptors
 * relative to their parent, so a path renamed during the walk does not redirect it. A directory is
 * handled before its contents.
 */
#include "daemon/linux/LinuxImmutableFlags.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <string>
#include <vector>

namespace kestrand {

namespace {

namespace fs = std::filesystem;

// Sole owner of one descriptor, with -1 for none. Moving leaves the source at -1, so a descriptor
// is closed by one owner only.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept {
        // Without this test a self-move would close the descriptor and lose it.
        if (this != &other) {
            reset();
            fd_ = other.release();
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

enum class Mode { read, set, clear };

// One walk over a tree; counts into the report as it goes.
class TreeWalk {
public:
    TreeWalk(Mode mode, FlagTreeReport& report) : mode_(mode), report_(report) {}

    void run(const fs::path& root) {
        // O_PATH with O_NOFOLLOW opens a symbolic link itself, so a root that
        // is a link is seen as one and refused below.
        Fd handle(::open(root.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!handle.valid()) {
            // A missing root also counts as a failure; rootMissing lets the caller tell it from
            // other problems.
            report_.rootMissing = errno == ENOENT;
            return fail(root, errno);
        }
        struct stat info {};
        if (::fstat(handle.get(), &info) != 0) return fail(root, errno);
        if (!S_ISDIR(info.st_mode) && !S_ISREG(info.st_mode)) {
            return failWith(root, "is neither a directory nor a regular file");
        }
        // Must be set before visit(), because visitChild() compares every child's device with it
        // to stay on the root's filesystem.
        device_ = info.st_dev;
        visit(std::move(handle), info, root, 0);
    }

private:
    void visit(Fd handle, const struct stat& info, const fs::path& path, int level) {
        // Counted before the reopen, so an entry that cannot be opened still appears in the total.
        // visitChild() counts an entry itself only when it fails before getting here; links,
        // special files and other mounts are not counted.
        ++report_.entries;
        const bool isDirectory = S_ISDIR(info.st_mode);
        Fd opened = reopen(handle, info, isDirectory);
        if (!opened.valid()) return fail(path, errno);
        // The O_PATH handle is no longer needed once the real descriptor is open. Dropping it now
        // leaves one open descriptor per level during the descent instead of two.
        handle.reset();
        apply(opened, path);
        if (!isDirectory) return;
        // The root is level 0. A directory at level 64 still has its own flag handled, but its
        // contents are not listed and one failure is recorded.
        if (level >= LinuxImmutableFlags::deepestLevel) return failWith(path, "lies too deep");
        // Listed after the directory's own flag is set: an immutable
        // directory cannot gain or lose entries, so the list stays whole.
        for (const auto& name : entryNames(opened, path)) visitChild(opened, path, name, level);
    }

    void visitChild(const Fd& directory, const fs::path& parent, const std::string& name, int level) {
        const fs::path path = parent / name;
        Fd handle(::openat(directory.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!handle.valid()) {
            // Gone since the listing: nothing left to lock.
            if (errno == ENOENT) return;
            ++report_.entries;
            return fail(path, errno);
        }
        struct stat info {};
        if (::fstat(handle.get(), &info) != 0) {
            ++report_.entries;
            return fail(path, errno);
        }
        // Links, sockets, devices and mounts of other filesystems are not
        // ours to lock.
        if (!S_ISDIR(info.st_mode) && !S_ISREG(info.st_mode)) return;
        if (info.st_dev != device_) return;
        visit(std::move(handle), info, path, level + 1);
    }

    // FS_IOC_*FLAGS needs a real descriptor; the O_PATH one is reopened
    // through /proc, which names that very inode and follows nothing else.
    static Fd reopen(const Fd& handle, const struct stat& info, bool isDirectory) {
        const std::string self = "/proc/self/fd/" + std::to_string(handle.get());
        const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (isDirectory ? O_DIRECTORY : 0);
        Fd opened(::open(self.c_str(), flags));
        if (!opened.valid()) return opened;
        struct stat again {};
        // Confirms that the reopened file is the inode examined before. visit() takes the reason
        // from errno, so a mismatch needs a value of its own.
        if (::fstat(opened.get(), &again) != 0 || again.st_ino != info.st_ino || again.st_dev != info.st_dev) {
            errno = ESTALE;
            return Fd();
        }
        return opened;
    }

    // Failures are counted and the walk goes on: a lock or unlock covers
    // as much of the tree as it can.
    void apply(const Fd& file, const fs::path& path) {
        if (mode_ == Mode::read) return readFlag(file, path);
        int flags = 0;
        if (::ioctl(file.get(), FS_IOC_GETFLAGS, &flags) != 0) return fail(path, errno);
        // FS_IOC_SETFLAGS replaces the whole set, so the other bits must be carried over: 0x80000
        // becomes 0x80010 when set, and 0x80000 again when cleared.
        const int wanted = mode_ == Mode::set ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        // A file already in the wanted state is not written, so repeating a lock or unlock
        // succeeds there without the right to change the flag.
        const bool changed = wanted == flags || ::ioctl(file.get(), FS_IOC_SETFLAGS, &wanted) == 0;
        if (!changed) fail(path, errno);
        // After a failed change the old flags still hold. An immutable file that could not be
        // cleared is therefore counted as flagged as well as failed.
        const int now = changed ? wanted : flags;
        if ((now & FS_IMMUTABLE_FL) != 0) ++report_.flagged;
    }

    void readFlag(const Fd& file, const fs::path& path) {
        struct statx info {};
        if (::statx(file.get(), "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_TYPE, &info) != 0) {
            return fail(path, errno);
        }
        // A clear attribute bit means something only if the filesystem reports that attribute.
        // Without the mask test, an unsupported flag would look like an unlocked file.
        if ((info.stx_attributes_mask & STATX_ATTR_IMMUTABLE) == 0) {
            return failWith(path, "has a filesystem that does not report the immutable flag");
        }
        if ((info.stx_attributes & STATX_ATTR_IMMUTABLE) != 0) ++report_.flagged;
    }

    std::vector<std::string> entryNames(const Fd& directory, const fs::path& path) {
        std::vector<std::string> names;
        // closedir() will close the descriptor given to fdopendir(), while visit() still needs the
        // original for openat() on the children.
        Fd copy(::dup(directory.get()));
        if (!copy.valid()) {
            fail(path, errno);
            return names;
        }
        DIR* listing = ::fdopendir(copy.get());
        if (listing == nullptr) {
            fail(path, errno);
            return names;
        }
        // The listing owns the descriptor from here on, so the wrapper must let go or it would be
        // closed twice. The duplicate shares its read position with the original, hence the
        // rewind.
        copy.release();
        ::rewinddir(listing);
        // readdir() returns null both at the end and on error; only errno tells them apart, so it
        // is zeroed before each call. After an error the names read so far are still visited.
        errno = 0;
        while (const dirent* entry = ::readdir(listing)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
            errno = 0;
        }
        if (errno != 0) fail(path, errno);
        ::closedir(listing);
        return names;
    }

    void fail(const fs::path& path, int error) { failWith(path, std::generic_category().message(error)); }

    void failWith(const fs::path& path, const std::string& reason) {
        // Only the first problem is kept as text; later ones just raise the count.
        if (report_.failures == 0) report_.firstProblem = path.string() + ": " + reason;
        ++report_.failures;
    }

    Mode mode_;
    // Belongs to walk(), which creates it before the TreeWalk and returns it afterwards.
    FlagTreeReport& report_;
    dev_t device_ = 0;
};

FlagTreeReport walk(const fs::path& root, Mode mode) {
    FlagTreeReport report;
    TreeWalk(mode, report).run(root);
    return report;
}

}  // namespace

FlagTreeReport LinuxImmutableFlags::setTree(const fs::path& root, bool immutable) {
    return walk(root, immutable ? Mode::set : Mode::clear);
}

FlagTreeReport LinuxImmutableFlags::readTree(const fs::path& root) { return walk(root, Mode::read); }

}  // namespace kestrand
