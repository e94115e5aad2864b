/*
 * Hands out a copy of the peer it holds, whatever descriptor it is asked about. A mutex guards
 * that peer, so a test may swap it while another thread is inspecting.
 */
#pragma once
// Reports one chosen peer for every accepted socket.

#include <mutex>

#include "platform/ipc/PeerInspector.h"

namespace kestrand::test {

class FakePeerInspector : public ipc::PeerInspector {
public:
    explicit FakePeerInspector(ipc::PeerInfo peer) : peer_(std::move(peer)) {}
    std::optional<ipc::PeerInfo> inspect(int) override {
        std::lock_guard guard(mutex_);
        return peer_;
    }
    void setPeer(ipc::PeerInfo peer) {
        std::lock_guard guard(mutex_);
        peer_ = std::move(peer);
    }

private:
    std::mutex mutex_;
    ipc::PeerInfo peer_;
};

// Only the uid, which fills two fields, and the path vary.
inline ipc::PeerInfo peerWithUid(uid_t uid, std::string exe = "/opt/kestrand/libexec/kestrand-daemon") {
    return ipc::PeerInfo{4242, uid, uid, ipc::PeerExecutable{std::move(exe), 0, 0755}};
}

}  // namespace kestrand::test
