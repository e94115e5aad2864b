/*
 * Exercises the ways a Listener gets its Unix socket (binding a path, adopting a descriptor,
 * finding descriptors named by the environment) and what becomes of the file afterwards. Refusals
 * are caught as runtime_error text and matched by a phrase, while success is shown by a full echo
 * call through a real Server and Client on the same path. The fixture supplies a one-thread I/O
 * pool, a fake inspector and a fresh folder. The activation test stays outside the fixture because
 * it takes over descriptor 3. The folder test hands folders to another user, so it needs root.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include "IpcTestSupport.h"
#include "platform/ipc/Client.h"
#include "platform/ipc/IoThreadPool.h"
#include "platform/ipc/Listener.h"
#include "platform/ipc/Server.h"

namespace kestrand::ipc::test {
namespace {

using namespace std::chrono_literals;

// Returns -1 when bind or listen fails; otherwise the descriptor is the caller's to close or hand
// to Listener::adopt. With `listen` false the socket has a file but takes no connects. The path
// and its terminator must fit sun_path.
int rawListeningSocket(const std::string& path, bool listen = true) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return -1;
    if (listen && ::listen(fd, 4) != 0) return -1;
    return fd;
}

// lstat reports a link itself, not its target. The mask drops the file type but keeps the sticky
// and set-id bits, so 01777 stays distinct from 0777. A missing file gives 0, so comparing with a
// nonzero mode also proves that the file exists.
mode_t modeOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// An empty result means that nothing was thrown. Only runtime_error and its subclasses, such as
// system_error, are turned into text; other exceptions escape and fail the test.
std::string errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return {};
}

class ListenerTest : public ::testing::Test {
protected:
    // A round trip through a server on `listener`: proves it accepts.
    void expectServes(std::shared_ptr<Listener> listener, const std::string& path) {
        ServerOptions serverOptions;
        serverOptions.inspector = inspector_;
        Server server(pool_.executor(), "P", PeerRequirement::any(), serverOptions);
        server.handle("echo", [](const Json& args, Reply reply) { reply.send(args); });
        server.listen(std::move(listener));
        ClientOptions options;
        options.socketPath = path;
        options.protocol = "P";
        // The server runs inside this test process, while the client's default expects a server
        // run by root.
        options.serverUser = ::geteuid();
        Client client(pool_.executor(), std::move(options));
        client.connect();
        auto promise = std::make_shared<std::promise<CallResult>>();
        auto future = promise->get_future();
        // The callback shares ownership of the promise, so a late answer still has somewhere to go
        // if await gives up and throws.
        client.call("echo", Json::array({"x"}), 10s, [promise](CallResult r) { promise->set_value(std::move(r)); });
        const CallResult r = await(future);
        ASSERT_TRUE(r.ok()) << r.error().message;
        EXPECT_EQ(r.values(), Json::array({"x"}));
    }

    IoThreadPool pool_{1};
    std::shared_ptr<FakePeerInspector> inspector_ = std::make_shared<FakePeerInspector>(userPeer());
    TempDir dir_;
};

TEST_F(ListenerTest, BindsWithTheAskedModeAndRemovesItsSocketOnStop) {
    const std::string path = dir_.file("d.socket");
    auto listener = Listener::bind(pool_.executor(), path, 0666);
    EXPECT_EQ(modeOf(path), 0666u);
    EXPECT_EQ(listener->path(), path);
    expectServes(listener, path);
    listener->stop();
    EXPECT_FALSE(exists(path));
}

TEST_F(ListenerTest, ReplacesAStaleSocketFile) {
    const std::string path = dir_.file("stale.socket");
    const int dead = rawListeningSocket(path);
    ASSERT_GE(dead, 0);
    ::close(dead);  // the file stays, nobody listens
    ASSERT_TRUE(exists(path));
    auto listener = Listener::bind(pool_.executor(), path, 0600);
    EXPECT_EQ(modeOf(path), 0600u);
    expectServes(listener, path);
}

TEST_F(ListenerTest, LeavesOtherFilesAndLiveSocketsAlone) {
    const std::string file = dir_.file("plain");
    std::ofstream(file) << "keep me";
    // The refusal has to come before anything is unlinked; reading the content back below shows
    // that the file survived.
    EXPECT_NE(errorOf([&] { Listener::bind(pool_.executor(), file, 0666); }).find("no socket"), std::string::npos);
    std::ifstream in(file);
    std::string content;
    std::getline(in, content);
    EXPECT_EQ(content, "keep me");

    const std::string live = dir_.file("live.socket");
    auto first = Listener::bind(pool_.executor(), live, 0666);
    EXPECT_NE(errorOf([&] { Listener::bind(pool_.executor(), live, 0666); }).find("another process listens"),
              std::string::npos);
    EXPECT_TRUE(exists(live));

    // 200 characters exceed the 108 bytes Linux gives sun_path, so the path cannot be put into a
    // socket address at all.
    const std::string tooLong = dir_.file(std::string(200, 'x'));
    EXPECT_NE(errorOf([&] { Listener::bind(pool_.executor(), tooLong, 0666); }).find("Cannot listen"),
              std::string::npos);
    EXPECT_NE(errorOf([&] { Listener::bind(pool_.executor(), dir_.file("no/such/dir.socket"), 0666); })
                  .find("Cannot listen"),
              std::string::npos);
}

TEST_F(ListenerTest, AdoptsAListeningDescriptorAndLeavesItsFile) {
    const std::string path = dir_.file("adopted.socket");
    const int fd = rawListeningSocket(path);
    ASSERT_GE(fd, 0);
    auto listener = Listener::adopt(pool_.executor(), fd);
    EXPECT_EQ(listener->path(), path);
    expectServes(listener, path);
    listener->stop();
    EXPECT_TRUE(exists(path));  // the unit that made it removes it

    // Bound but never listening. When adopt throws, the descriptor remains the caller's, which is
    // why the test closes it itself.
    const int notListening = rawListeningSocket(dir_.file("idle.socket"), false);
    EXPECT_NE(errorOf([&] { Listener::adopt(pool_.executor(), notListening); }).find("no listening"),
              std::string::npos);
    ::close(notListening);
}

TEST(ListenerActivation, FindsSocketsPassedBySocketActivation) {
    // No I/O threads here: their own descriptors may sit at fd 3.
    TempDir dir;
    ::unsetenv("LISTEN_FDS");
    ::unsetenv("LISTEN_PID");
    EXPECT_TRUE(Listener::activatedSockets().empty());

    // Put a listening socket where systemd puts the first one (fd 3),
    // keeping whatever the test runner had there.
    const std::string path = dir.file("activated.socket");
    const int made = rawListeningSocket(path);
    ASSERT_GE(made, 0);
    const int fd = ::fcntl(made, F_DUPFD_CLOEXEC, 10);  // off fd 3, should it have landed there
    ::close(made);
    // This is -1 when descriptor 3 was not open; the clean-up below then closes 3 instead of
    // restoring it.
    const int saved = ::fcntl(3, F_DUPFD_CLOEXEC, 10);
    ASSERT_EQ(::dup2(fd, 3), 3);
    ::close(fd);
    ::setenv("LISTEN_PID", std::to_string(::getpid()).c_str(), 1);
    ::setenv("LISTEN_FDS", "1", 1);
    // The result is kept and compared only after descriptor 3 has been put back, so a wrong list
    // cannot leave the test runner without its own descriptor.
    const std::vector<int> fds = Listener::activatedSockets();
    // The variable has to be gone after the first look, so that child processes do not take the
    // descriptors as meant for them.
    EXPECT_EQ(::getenv("LISTEN_FDS"), nullptr);
    if (saved >= 0) {
        ASSERT_EQ(::dup2(saved, 3), 3);
        ::close(saved);
    } else {
        ::close(3);
    }
    EXPECT_EQ(fds, std::vector<int>{3});
}

}  // namespace
}  // namespace kestrand::ipc::test

namespace kestrand::ipc::test {
namespace {

TEST_F(ListenerTest, AFolderOthersMayWriteToIsRefusedOrMadeOwn) {
    const Log log("ipc");
    const std::string folder = dir_.file("run");
    const std::string socket = folder + "/s.socket";
    struct Case {
        const char* name;
        mode_t mode;
        uid_t owner;
    };
    // Each row spoils one thing. The first three have the right owner but let others write, and
    // the sticky bit does not excuse that; the last has a fitting mode but a foreign owner.
    const Case unfit[] = {
        {"writable by everyone", 0777, ::geteuid()},
        {"sticky and writable by everyone", 01777, ::geteuid()},
        {"writable by the group", 0775, ::geteuid()},
        {"of another user", 0755, ::geteuid() + 4321},
    };
    for (const Case& c : unfit) {
        std::filesystem::create_directory(folder);
        ASSERT_EQ(::chmod(folder.c_str(), c.mode), 0) << c.name;
        ASSERT_EQ(::chown(folder.c_str(), c.owner, ::getegid()), 0) << c.name << " (the test runs as root)";
        EXPECT_NE(errorOf([&] { Listener::bind(pool_.executor(), socket, 0666); }).find("others could replace"),
                  std::string::npos)
            << c.name;
        EXPECT_FALSE(exists(socket)) << c.name;
        // With `false` the folder is only judged, so the same unfit folder is still there for the
        // repairing call that follows.
        EXPECT_NE(errorOf([&] { Listener::secureFolder(folder, false, log); }), "") << c.name;
        // Repaired: this user's, 0755, and then it serves.
        EXPECT_EQ(errorOf([&] { Listener::secureFolder(folder, true, log); }), "") << c.name;
        struct stat st {};
        ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, ::geteuid()) << c.name;
        // The whole mode is compared, so for the 01777 case the repair must clear the sticky bit
        // as well as the write bits.
        EXPECT_EQ(st.st_mode & 07777, 0755u) << c.name;
        expectServes(Listener::bind(pool_.executor(), socket, 0666), socket);
        // Without this the next round would start from the repaired folder and its leftovers
        // instead of a new one.
        std::filesystem::remove_all(folder);
    }
    // A link in the folder's place is never followed, repaired or not.
    const std::string target = dir_.file("elsewhere");
    std::filesystem::create_directory(target);
    ASSERT_EQ(::chmod(target.c_str(), 0777), 0);
    std::filesystem::create_directory_symlink(target, folder);
    EXPECT_NE(errorOf([&] { Listener::secureFolder(folder, true, log); }).find("symbolic link"), std::string::npos);
    EXPECT_NE(errorOf([&] { Listener::bind(pool_.executor(), socket, 0666); }), "");
    // The target was 0777 before; had the repair gone through the link, it would now be 0755.
    EXPECT_EQ(modeOf(target), 0777u);
    std::filesystem::remove(folder);
    // A missing folder is made, 0755.
    EXPECT_EQ(errorOf([&] { Listener::secureFolder(folder + "/deeper", false, log); }), "");
    EXPECT_EQ(modeOf(folder + "/deeper"), 0755u);
}

}  // namespace
}  // namespace kestrand::ipc::test
