/*
 * Checks tellServiceManagerReady against a real Unix datagram socket bound in a temporary folder.
 * Each test sets or clears NOTIFY_SOCKET, makes the call, then compares the returned flag, the
 * datagram waiting on the socket and the messages logged. The environment variable and the log
 * sink belong to the whole process, so the fixture saves both in SetUp and puts them back in
 * TearDown.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/Log.h"
#include "platform/linux/ServiceReadiness.h"

namespace kestrand {
namespace {

namespace fs = std::filesystem;

// A datagram socket where systemd would listen, in a folder of its own;
// NOTIFY_SOCKET is put back as it was.
class ServiceReadinessTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Copied into a string because a later setenv can invalidate the pointer; an empty
        // optional means the variable was not set.
        if (const char* set = ::getenv("NOTIFY_SOCKET")) previous_ = set;
        std::string pattern = (fs::temp_directory_path() / "kestrand-notify-XXXXXX").string();
        // mkdtemp overwrites the six X characters in place, so the pattern must be a writable
        // string.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        path_ = (folder_ / "notify").string();
        // Non-blocking, so that received() returns at once when no datagram waits instead of
        // hanging the test.
        socket_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        ASSERT_GE(socket_, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The zeroed address and the size less one keep the path null-terminated.
        std::strncpy(address.sun_path, path_.c_str(), sizeof(address.sun_path) - 1);
        ASSERT_EQ(::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        previousSink_ = Log::setSink([this](const LogRecord& record) { logged_ += record.message + "\n"; });
    }
    void TearDown() override {
        Log::setSink(previousSink_);
        if (previous_) {
            ::setenv("NOTIFY_SOCKET", previous_->c_str(), 1);
        } else {
            ::unsetenv("NOTIFY_SOCKET");
        }
        // Still -1 when SetUp stopped before the socket was made.
        if (socket_ >= 0) ::close(socket_);
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    // What waits on the socket; empty when nothing does.
    std::string received() const {
        char buffer[256];
        const ssize_t bytes = ::recv(socket_, buffer, sizeof(buffer), 0);
        // recv gives -1 when nothing waits, which becomes the empty string.
        return bytes > 0 ? std::string(buffer, static_cast<std::size_t>(bytes)) : std::string();
    }

    std::optional<std::string> previous_;
    fs::path folder_;
    std::string path_;
    int socket_ = -1;
    std::string logged_;
    Log::Sink previousSink_;
};

TEST_F(ServiceReadinessTest, UnderSystemdTheNoticeSaysReady) {
    ::setenv("NOTIFY_SOCKET", path_.c_str(), 1);
    EXPECT_TRUE(tellServiceManagerReady());
    // The comparison covers the whole datagram, so a trailing newline or null byte would fail it.
    EXPECT_EQ(received(), "READY=1");
    EXPECT_EQ(logged_, "");
}

TEST_F(ServiceReadinessTest, WithoutSystemdNothingIsSent) {
    ::unsetenv("NOTIFY_SOCKET");
    EXPECT_FALSE(tellServiceManagerReady());
    EXPECT_EQ(received(), "");
    EXPECT_EQ(logged_, "");
}

TEST_F(ServiceReadinessTest, ASocketNobodyReadsIsLoggedAndTheProgramGoesOn) {
    // Nothing is bound at this path, so there is no socket to send to.
    const std::string missing = (folder_ / "gone").string();
    ::setenv("NOTIFY_SOCKET", missing.c_str(), 1);
    EXPECT_FALSE(tellServiceManagerReady());
    EXPECT_NE(logged_.find("Kestrand cannot tell systemd that it is ready:"), std::string::npos) << logged_;
    EXPECT_EQ(received(), "");
}

}  // namespace
}  // namespace kestrand
