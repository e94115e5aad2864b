// The filter tells systemd it is ready (READY=1 to NOTIFY_SOCKET) only once
// its socket answers with its saved copy loaded: the service's unit starts
// after that notice, and its first read of the copy must find it. The real
// filter in a network namespace of the test's own; root only.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "DaemonProcessSupport.h"
#include "tests/filter/netns/FilterClient.h"
#include "tests/filter/netns/FilterUnderTest.h"
#include "tests/filter/netns/NetworkNamespace.h"

namespace kestrand {
namespace {

using namespace std::chrono_literals;
using test::FilterClient;
using test::FilterUnderTest;
using test::NetworkNamespace;

// A datagram socket where systemd would listen for the notice.
class NoticeSocket {
public:
    explicit NoticeSocket(std::string path) : path_(std::move(path)) {
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path_.c_str(), sizeof(address.sun_path) - 1);
        bound_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    }
    ~NoticeSocket() {
        if (fd_ >= 0) ::close(fd_);
    }
    NoticeSocket(const NoticeSocket&) = delete;
    NoticeSocket& operator=(const NoticeSocket&) = delete;

    bool bound() const { return bound_; }
    const std::string& path() const { return path_; }
    // The next notice, polled every millisecond until `limit`.
    std::optional<std::string> next(std::chrono::milliseconds limit) const {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        char buffer[512];
        while (std::chrono::steady_clock::now() < deadline) {
            const ssize_t bytes = ::recv(fd_, buffer, sizeof(buffer), 0);
            if (bytes > 0) return std::string(buffer, static_cast<std::size_t>(bytes));
            std::this_thread::sleep_for(1ms);
        }
        return std::nullopt;
    }

private:
    std::string path_;
    int fd_ = -1;
    bool bound_ = false;
};

TEST(FilterReadyTest, TheFilterSaysItIsReadyOnlyOnceItsSocketAnswersWithItsCopy) {
    ASSERT_EQ(::geteuid(), 0u) << "the readiness test runs the filter (NFQUEUE) as root in a network namespace of "
                                  "its own; run the netns label as root (CI does)";
    test::TestFolder folder;
    ::chmod(folder.path().c_str(), 0755);
    NetworkNamespace space;
    FilterUnderTest filter(space, folder.path());

    // A first run saves a copy.
    filter.start({"--no-ruleset"});
    const BlockPlan copy = FilterClient::foreverBlocking({"ready.example"});
    {
        FilterClient client(filter.socketPath());
        ASSERT_TRUE(client.push(copy, 1).ok);
    }
    filter.stop(SIGTERM);

    // The next run is watched from its start: the moment its notice comes,
    // its socket answers with that copy.
    NoticeSocket notices((folder.path() / "notify").string());
    ASSERT_TRUE(notices.bound());
    std::optional<std::string> previous;
    if (const char* set = ::getenv("NOTIFY_SOCKET")) previous = set;
    ::setenv("NOTIFY_SOCKET", notices.path().c_str(), 1);
    filter.launch({"--no-ruleset"});
    if (previous) {
        ::setenv("NOTIFY_SOCKET", previous->c_str(), 1);
    } else {
        ::unsetenv("NOTIFY_SOCKET");
    }
    const std::optional<std::string> notice = notices.next(15s);
    ASSERT_EQ(notice, "READY=1") << filter.log();
    std::optional<BlockPlan> read;
    try {
        FilterClient client(filter.socketPath());
        read = client.readPlan();
    } catch (const std::exception& e) {
        ADD_FAILURE() << "the filter said it was ready but does not answer: " << e.what() << "\n" << filter.log();
    }
    EXPECT_EQ(read, copy) << filter.log();
    // One notice, not one per retry of the network hook.
    EXPECT_TRUE(filter.waitForLog("The filter runs.", 15s)) << filter.log();
    EXPECT_EQ(notices.next(100ms), std::nullopt);
    filter.stop(SIGTERM);
}

}  // namespace
}  // namespace kestrand
