#include "platform/ipc/Listener.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace kestrand::ipc {

namespace {

// Pause after a failed accept, so that running out of descriptors does not
// become a busy loop.
constexpr auto retryPause = std::chrono::milliseconds(100);
// Connections queued before the loop takes them. Any account can fill the
// queue with connects; whoever connects meanwhile is turned away and waits
// in the kernel's line (the clients do), woken as the loop takes one. A
// short queue keeps that wait short: a connection that got in waits behind
// at most this many of a flood's, most of them taken and closed in
// microseconds.
// (With a queue of 4,096, root's calls during a flood took up to 0.4 s;
// with 128, under 0.1 s.)
constexpr int backlog = 128;
// Connections taken in one go before other work on the thread has a turn.
constexpr int acceptBatch = 256;

std::string errnoText(int error) { return std::error_code(error, std::generic_category()).message(); }

void setCloseOnExec(int fd) {
    // The service starts other programs; its sockets must not leak into them.
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

// True when a process accepts connections on the socket file at `path`.
bool someoneListens(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    const int error = errno;
    ::close(fd);
    // EAGAIN: alive, with a full backlog.
    return rc == 0 || error == EAGAIN || error == EINPROGRESS;
}

void removeStaleSocket(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return;
        throw std::runtime_error(fmt::format("Cannot listen on {}: {}.", path, errnoText(errno)));
    }
    if (!S_ISSOCK(st.st_mode)) {
        throw std::runtime_error(fmt::format("Cannot listen on {}: the path exists and is no socket.", path));
    }
    if (someoneListens(path)) {
        throw std::runtime_error(fmt::format("Cannot listen on {}: another process listens there.", path));
    }
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        throw std::runtime_error(fmt::format("Cannot remove the stale socket {}: {}.", path, errnoText(errno)));
    }
}

std::string socketPath(int fd) {
    sockaddr_un address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        length <= offsetof(sockaddr_un, sun_path)) {
        return fmt::format("socket {}", fd);
    }
    const std::size_t n = length - offsetof(sockaddr_un, sun_path);
    std::string path(address.sun_path, ::strnlen(address.sun_path, n));
    return path.empty() ? fmt::format("socket {}", fd) : path;
}

bool isListeningUnixStream(int fd) { return ::sd_is_socket_unix(fd, SOCK_STREAM, 1, nullptr, 0) > 0; }

// Why the folder is unfit for sockets; none when it is fit.
std::optional<std::string> folderProblem(const std::string& folder, const struct stat& st) {
    if (S_ISLNK(st.st_mode)) return fmt::format("Cannot listen in {}: it is a symbolic link.", folder);
    if (!S_ISDIR(st.st_mode)) return fmt::format("Cannot listen in {}: it is no folder.", folder);
    if (st.st_uid != ::geteuid() || (st.st_mode & 022) != 0) {
        return fmt::format("Cannot listen in {}: it belongs to user {} with mode {:04o}, so others could replace "
                           "the socket.",
                           folder, st.st_uid, st.st_mode & 07777);
    }
    return std::nullopt;
}

std::string folderOf(const std::string& path) {
    const std::string folder = std::filesystem::path(path).parent_path().string();
    return folder.empty() ? std::string(".") : folder;
}

}  // namespace

void Listener::secureFolder(const std::string& folder, bool repair, const Log& log) {
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) {
        if (errno != ENOENT) throw std::runtime_error(fmt::format("Cannot listen in {}: {}.", folder, errnoText(errno)));
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (error) throw std::runtime_error(fmt::format("Cannot make the folder {}: {}.", folder, error.message()));
        ::chmod(folder.c_str(), 0755);
        if (::lstat(folder.c_str(), &st) != 0) {
            throw std::runtime_error(fmt::format("Cannot listen in {}: {}.", folder, errnoText(errno)));
        }
    }
    const auto problem = folderProblem(folder, st);
    if (!problem) return;
    if (!repair || S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode)) throw std::runtime_error(*problem);
    // Changed through a descriptor of the folder itself, so a folder
    // swapped for a link meanwhile is not followed.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error(fmt::format("Cannot open the folder {}: {}.", folder, errnoText(errno)));
    const bool done = ::fchown(fd, ::geteuid(), ::getegid()) == 0 && ::fchmod(fd, 0755) == 0;
    const int error = errno;
    ::close(fd);
    if (!done) throw std::runtime_error(fmt::format("Cannot make {} private: {}.", folder, errnoText(error)));
    log.notice("The socket folder {} belongs to user {} with mode {:04o}; it becomes user {}'s with mode 0755.",
               folder, st.st_uid, st.st_mode & 07777, ::geteuid());
}

Listener::Listener(asio::any_io_executor executor, std::string path, bool ownsPath, std::string logCategory)
    : executor_(executor),
      strand_(asio::make_strand(executor)),
      acceptor_(strand_),
      retryTimer_(strand_),
      path_(std::move(path)),
      ownsPath_(ownsPath),
      log_(std::move(logCategory)) {}

Listener::~Listener() { removeOwnSocketFile(); }

std::shared_ptr<Listener> Listener::bind(asio::any_io_executor executor, const std::string& path, mode_t mode,
                                         std::string logCategory) {
    if (path.empty() || path.size() >= sizeof(sockaddr_un::sun_path)) {
        throw std::runtime_error(fmt::format("Cannot listen on \"{}\": a socket path has 1 to {} bytes.", path,
                                             sizeof(sockaddr_un::sun_path) - 1));
    }
    {
        // A missing folder makes the bind below fail with its own message.
        const std::string folder = folderOf(path);
        struct stat st {};
        if (::lstat(folder.c_str(), &st) == 0) {
            if (auto problem = folderProblem(folder, st)) throw std::runtime_error(*problem);
        }
    }
    removeStaleSocket(path);
    std::shared_ptr<Listener> listener(new Listener(executor, path, false, std::move(logCategory)));
    try {
        auto& acceptor = listener->acceptor_;
        acceptor.open(asio::local::stream_protocol());
        setCloseOnExec(acceptor.native_handle());
        acceptor.bind(asio::local::stream_protocol::endpoint(path));
        listener->ownsPath_ = true;
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0) {
            listener->device_ = st.st_dev;
            listener->inode_ = st.st_ino;
        }
        if (::chmod(path.c_str(), mode) != 0) {
            throw std::runtime_error(fmt::format("Cannot set the mode of {}: {}.", path, errnoText(errno)));
        }
        acceptor.listen(backlog);
    } catch (const std::system_error& e) {
        throw std::runtime_error(fmt::format("Cannot listen on {}: {}.", path, e.code().message()));
    }
    return listener;
}

std::shared_ptr<Listener> Listener::adopt(asio::any_io_executor executor, int fd, std::string logCategory) {
    if (!isListeningUnixStream(fd)) {
        throw std::runtime_error(fmt::format("Descriptor {} is no listening Unix stream socket.", fd));
    }
    std::shared_ptr<Listener> listener(new Listener(executor, socketPath(fd), false, std::move(logCategory)));
    setCloseOnExec(fd);
    try {
        listener->acceptor_.assign(asio::local::stream_protocol(), fd);
    } catch (const std::system_error& e) {
        throw std::runtime_error(fmt::format("Cannot take descriptor {}: {}.", fd, e.code().message()));
    }
    return listener;
}

std::vector<int> Listener::activatedSockets() {
    std::vector<int> fds;
    const int n = ::sd_listen_fds(1);
    for (int i = 0; i < n; ++i) {
        const int fd = SD_LISTEN_FDS_START + i;
        if (isListeningUnixStream(fd)) fds.push_back(fd);
    }
    return fds;
}

void Listener::start(AcceptHandler handler) {
    asio::post(strand_, [self = shared_from_this(), handler = std::move(handler)]() mutable {
        self->handler_ = std::move(handler);
        self->acceptNext();
    });
}

void Listener::stop() {
    if (stopped_.exchange(true)) return;
    removeOwnSocketFile();
    asio::post(strand_, [self = shared_from_this()] {
        std::error_code ignored;
        self->acceptor_.close(ignored);
        self->retryTimer_.cancel();
    });
}

void Listener::acceptNext() {
    if (stopped_.load()) return;
    acceptor_.async_wait(asio::socket_base::wait_read, [self = shared_from_this()](const std::error_code& ec) {
        if (self->stopped_.load() || ec == asio::error::operation_aborted) return;
        if (ec) {
            self->pauseAfter(ec);
            return;
        }
        self->acceptQueued();
    });
}

void Listener::acceptQueued() {
    if (stopped_.load()) return;
    std::error_code ec;
    if (!acceptor_.non_blocking()) acceptor_.non_blocking(true, ec);
    // Everything queued is taken at once, so the queue empties as fast as
    // connects fill it.
    for (int i = 0; i < acceptBatch; ++i) {
        Socket socket(asio::make_strand(executor_));
        acceptor_.accept(socket, ec);
        if (ec == asio::error::would_block || ec == asio::error::try_again) {
            acceptNext();
            return;
        }
        if (ec) {
            pauseAfter(ec);
            return;
        }
        setCloseOnExec(socket.native_handle());
        try {
            handler_(std::move(socket));
        } catch (const std::exception& e) {
            log_.error("The listener on {} cannot serve a connection: {}", path_, e.what());
        }
    }
    asio::post(strand_, [self = shared_from_this()] { self->acceptQueued(); });
}

void Listener::pauseAfter(const std::error_code& ec) {
    if (stopped_.load() || ec == asio::error::operation_aborted) return;
    log_.error("The listener on {} cannot accept a connection: {}", path_, ec.message());
    retryTimer_.expires_after(retryPause);
    retryTimer_.async_wait([self = shared_from_this()](const std::error_code& waited) {
        if (!waited) self->acceptQueued();
    });
}

void Listener::removeOwnSocketFile() {
    if (!ownsPath_) return;
    ownsPath_ = false;
    // Only our own socket: a newer process may already have replaced it.
    struct stat st {};
    if (::lstat(path_.c_str(), &st) == 0 && st.st_dev == device_ && st.st_ino == inode_) {
        ::unlink(path_.c_str());
    }
}

}  // namespace kestrand::ipc
