/*
 * Runs the real inspector against kernel sockets and compares its report with what the test can
 * learn about itself or its child. The cases are a live peer, a peer that has already exited, and
 * descriptors with no peer process behind them.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "IpcTestSupport.h"
#include "platform/ipc/ProcPeerInspector.h"

namespace kestrand::ipc::test {
namespace {

// readlink writes no terminator, so the string is built from the returned length. A failure gives
// an empty string.
std::string ownExecutable() {
    char buffer[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

TEST(ProcPeerInspector, ReadsTheCredentialsAndExecutableOfThePeer) {
    int fds[2];
    // Both ends belong to this process, so the peer reported for one end is the test program
    // itself.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    ProcPeerInspector inspector;
    const auto peer = inspector.inspect(fds[0]);
    ::close(fds[0]);
    ::close(fds[1]);
    ASSERT_TRUE(peer);
    EXPECT_EQ(peer->pid, ::getpid());
    EXPECT_EQ(peer->uid, ::getuid());
    EXPECT_EQ(peer->gid, ::getgid());
    ASSERT_TRUE(peer->executable);
    EXPECT_EQ(peer->executable->path, ownExecutable());
    struct stat st {};
    // stat follows the link, so owner and mode are those of the program file, not of the /proc
    // entry.
    ASSERT_EQ(::stat("/proc/self/exe", &st), 0);
    EXPECT_EQ(peer->executable->owner, st.st_uid);
    EXPECT_EQ(peer->executable->mode, st.st_mode & 07777);
}

TEST(ProcPeerInspector, APeerThatHasExitedHasNoExecutable) {
    // Its pid may already belong to another program; only the credentials
    // the kernel kept with the socket are reported.
    TempDir dir;
    const std::string path = dir.file("s");
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The backlog lets the child's connect succeed before anyone accepts, so the child can be gone
    // by the time of accept4.
    ASSERT_EQ(::listen(listener, 1), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit, which skips destructors and exit handlers; otherwise it
    // could remove the parent's temporary folder or run the test framework's shutdown.
    if (child == 0) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        const int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::_exit(rc == 0 ? 0 : 1);
    }
    int status = 0;
    // Reaping the child before the inspection ensures that its pid no longer names it.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const int accepted = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(accepted, 0);
    ProcPeerInspector inspector;
    const auto peer = inspector.inspect(accepted);
    ::close(accepted);
    ::close(listener);
    ASSERT_TRUE(peer);
    EXPECT_EQ(peer->pid, child);
    EXPECT_FALSE(peer->executable);
}

TEST(ProcPeerInspector, ASocketWithoutPeerGivesNothing) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    ProcPeerInspector inspector;
    const auto peer = inspector.inspect(fd);
    ::close(fd);
    // A datagram socket reports no peer, or a peer without a process.
    if (peer) {
        EXPECT_EQ(peer->pid, 0);
        EXPECT_FALSE(peer->executable);
    }
    // An invalid descriptor gives an empty result, not an exception.
    EXPECT_FALSE(inspector.inspect(-1));
}

}  // namespace
}  // namespace kestrand::ipc::test
