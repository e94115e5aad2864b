#include "platform/ipc/ProcPeerInspector.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#ifndef SO_PEERPIDFD
#define SO_PEERPIDFD 77  // Linux 6.5; the C library headers here predate it
#endif

namespace kestrand::ipc {

namespace {

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

// A pidfd for the exact process that connected when the kernel can name it,
// else one opened by pid right away (a small window remains there).
int peerPidfd(int socketFd, pid_t pid) {
    int pidfd = -1;
    socklen_t len = sizeof pidfd;
    if (::getsockopt(socketFd, SOL_SOCKET, SO_PEERPIDFD, &pidfd, &len) == 0 && pidfd >= 0) return pidfd;
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

bool stillAlive(int pidfd) {
    return ::syscall(SYS_pidfd_send_signal, pidfd, 0, nullptr, 0) == 0;
}

std::optional<PeerExecutable> readExecutable(pid_t pid) {
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    std::string path(4096, '\0');
    const ssize_t n = ::readlink(link.c_str(), path.data(), path.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= path.size()) return std::nullopt;
    path.resize(static_cast<std::size_t>(n));
    // stat through the link reaches the file the process runs, even when
    // that path has since been replaced by another file.
    struct stat st {};
    if (::stat(link.c_str(), &st) != 0) return std::nullopt;
    return PeerExecutable{path, st.st_uid, static_cast<mode_t>(st.st_mode & 07777)};
}

}  // namespace

std::optional<PeerInfo> ProcPeerInspector::credentials(int socketFd) {
    struct ucred cred {};
    socklen_t len = sizeof cred;
    if (::getsockopt(socketFd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) {
        return std::nullopt;
    }
    return PeerInfo{cred.pid, cred.uid, cred.gid, std::nullopt};
}

std::optional<PeerInfo> ProcPeerInspector::inspect(int socketFd) {
    std::optional<PeerInfo> peer = credentials(socketFd);
    if (!peer || peer->pid <= 0) return peer;  // pid 0: not visible from our pid namespace
    const Fd pidfd(peerPidfd(socketFd, peer->pid));
    if (pidfd.get() < 0) return peer;
    auto executable = readExecutable(peer->pid);
    if (executable && stillAlive(pidfd.get())) peer->executable = std::move(executable);
    return peer;
}

}  // namespace kestrand::ipc
