#pragma once
// Shared pieces of the transport tests: a peer inspector that reports a
// chosen peer, temporary socket folders, raw peers that speak bytes, and
// bounded waits so that a fault fails a test instead of hanging it.

#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/ipc/Envelope.h"
#include "platform/ipc/FrameCodec.h"
#include "platform/ipc/PeerInspector.h"

namespace kestrand::ipc::test {

// Long enough for a loaded CI machine; only a fault ever waits this long.
inline constexpr auto patience = std::chrono::seconds(20);

class FakePeerInspector : public PeerInspector {
public:
    explicit FakePeerInspector(PeerInfo peer) : peer_(std::move(peer)) {}
    std::optional<PeerInfo> inspect(int) override {
        const std::lock_guard lock(mutex_);
        return peer_;
    }
    void setPeer(PeerInfo peer) {
        const std::lock_guard lock(mutex_);
        peer_ = std::move(peer);
    }

private:
    std::mutex mutex_;
    PeerInfo peer_;
};

inline PeerInfo userPeer(uid_t uid = 1000, std::string exe = "/opt/kestrand/bin/kestrand") {
    return PeerInfo{4242, uid, uid, PeerExecutable{std::move(exe), 0, 0755}};
}

class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kestrand-ipc-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp fails");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// Polls `done` every 10 ms; false when it does not hold within patience.
template <typename Done>
bool waitFor(Done done) {
    const auto until = std::chrono::steady_clock::now() + patience;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

template <typename T>
T await(std::future<T>& future) {
    if (future.wait_for(patience) != std::future_status::ready) {
        ADD_FAILURE() << "a callback never came";
        throw std::runtime_error("timed out waiting for a callback");
    }
    return future.get();
}

// A peer that writes and reads raw bytes over a blocking descriptor.
class RawPeer {
public:
    explicit RawPeer(int fd) : fd_(fd) {}
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;
    ~RawPeer() {
        if (fd_ >= 0) ::close(fd_);
    }

    void write(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) return;  // the server may close mid-way; that is what some tests want
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }
    void writeFrame(std::string_view payload) { write(FrameCodec::encode(payload)); }
    void hello(const std::string& protocol) { writeFrame(Envelope::hello(protocol).encode()); }

    // The next frame, or nullopt at the end of the stream.
    std::optional<Envelope> readFrame() {
        for (;;) {
            if (auto payload = codec_.next()) return Envelope::parse(*payload);
            if (!fill()) return std::nullopt;
        }
    }

    // True when the stream ends (EOF or reset) after whatever frames remain.
    bool closedByPeer() {
        while (fill()) {
        }
        return ended_;
    }

private:
    bool fill() {
        pollfd p{fd_, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(patience).count()));
        if (ready <= 0) {
            ADD_FAILURE() << "the server neither sends nor closes";
            return false;
        }
        char buffer[65536];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n <= 0) {
            ended_ = true;
            return false;
        }
        codec_.append(std::string_view(buffer, static_cast<std::size_t>(n)));
        return true;
    }

    int fd_;
    FrameCodec codec_;
    bool ended_ = false;
};

}  // namespace kestrand::ipc::test
