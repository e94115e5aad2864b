/*
 * Queues copies under a mutex and signals an eventfd for each; a take empties the queue, resets
 * the descriptor and returns everything as one batch.
 */
#pragma once
// A packet log that hands out the copies a test gives it, with a
// descriptor that is readable while copies wait, and a loss a test can
// make happen.

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "filter/linux/PacketLog.h"

namespace kestrand::test {

class FakePacketLog : public PacketLog {
public:
    FakePacketLog() : ready_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~FakePacketLog() override { ::close(ready_); }

    void deliver(std::vector<std::uint8_t> bytes, std::optional<std::uint32_t> uid = std::nullopt,
                 std::uint32_t mark = 0) {
        std::lock_guard guard(mutex_);
        waiting_.push_back({std::move(bytes), uid, mark});
        signal();
    }

    // Copies were lost: the next take says so.
    void lose() {
        // The signal wakes a reader even with no copy waiting; the batch is then empty but marked
        // as lost.
        std::lock_guard guard(mutex_);
        lost_ = true;
        signal();
    }

    int descriptor() const override { return ready_; }

    Batch take() override {
        std::lock_guard guard(mutex_);
        std::uint64_t count = 0;
        // One read sets the eventfd's count to zero, however many signals it holds. Doing it under
        // the lock that also guards the queue means a later delivery signals anew. Without a
        // signal it fails at once, as the descriptor is non-blocking.
        [[maybe_unused]] auto n = ::read(ready_, &count, sizeof count);
        Batch batch;
        batch.lost = lost_;
        lost_ = false;
        // The copies stay here until the next take replaces them, so bytes that a packet only
        // refers to would last that long.
        current_.assign(std::make_move_iterator(waiting_.begin()), std::make_move_iterator(waiting_.end()));
        waiting_.clear();
        for (const auto& copy : current_) {
            QueuedPacket packet;
            packet.bytes = copy.bytes;
            packet.uid = copy.uid;
            packet.mark = copy.mark;
            // The IP version is the first byte's high half: 0x60 gives 6 and the IPv6 EtherType,
            // 0x45 gives 4 and the IPv4 one, which empty bytes get too.
            packet.hardwareProtocol = !copy.bytes.empty() && (copy.bytes[0] >> 4) == 6 ? 0x86dd : 0x0800;
            batch.packets.push_back(packet);
        }
        ++takes_;
        return batch;
    }

    std::size_t takes() {
        std::lock_guard guard(mutex_);
        return takes_;
    }

private:
    struct Copy {
        std::vector<std::uint8_t> bytes;
        std::optional<std::uint32_t> uid;
        std::uint32_t mark = 0;
    };

    // Called with the mutex held.
    void signal() {
        std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(ready_, &one, sizeof one);
    }

    int ready_;
    std::mutex mutex_;
    std::deque<Copy> waiting_;
    std::vector<Copy> current_;
    bool lost_ = false;
    std::size_t takes_ = 0;
};

}  // namespace kestrand::test
