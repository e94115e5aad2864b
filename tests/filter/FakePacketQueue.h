#pragma once
// A packet queue that hands out the packets a test gives it and records
// the verdicts, with a descriptor that is readable while packets wait.

#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "filter/linux/PacketQueue.h"

namespace kestrand::test {

class FakePacketQueue : public PacketQueue {
public:
    FakePacketQueue() : ready_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~FakePacketQueue() override { ::close(ready_); }

    void deliver(std::uint32_t id, std::vector<std::uint8_t> bytes) {
        std::lock_guard guard(mutex_);
        waiting_.push_back({id, std::move(bytes)});
        std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(ready_, &one, sizeof one);
    }

    int descriptor() const override { return ready_; }

    // The mark that every packet comes with, as the ruleset queued it.
    std::uint32_t mark = 0;
    // The account that every packet comes from; none: forwarded.
    std::optional<std::uint32_t> uid;
    // The interface that every packet came in through; none: a local one.
    std::optional<std::uint32_t> inInterface;

    Batch receive() override {
        std::lock_guard guard(mutex_);
        Batch batch;
        if (waiting_.empty()) {
            std::uint64_t count = 0;
            [[maybe_unused]] auto n = ::read(ready_, &count, sizeof count);
            batch.wouldBlock = true;
            return batch;
        }
        current_ = std::move(waiting_.front());
        waiting_.pop_front();
        QueuedPacket packet;
        packet.id = current_.id;
        packet.mark = mark;
        packet.uid = uid;
        packet.inInterface = inInterface;
        packet.bytes = current_.bytes;
        batch.packets.push_back(packet);
        return batch;
    }

    std::optional<std::string> send(std::span<const PacketVerdict> verdicts) override {
        {
            std::lock_guard guard(mutex_);
            sent_.insert(sent_.end(), verdicts.begin(), verdicts.end());
        }
        changed_.notify_all();
        return std::nullopt;
    }

    // Whether every packet given has been handed out, once it is or
    // `timeout` passed.
    bool allTaken(std::chrono::milliseconds timeout) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            {
                std::lock_guard guard(mutex_);
                if (waiting_.empty()) return true;
            }
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    std::size_t sentCount() {
        std::lock_guard guard(mutex_);
        return sent_.size();
    }

    // The verdicts so far, once there are `count` or `timeout` passed.
    std::vector<PacketVerdict> verdicts(std::size_t count, std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, timeout, [&] { return sent_.size() >= count; });
        return sent_;
    }

private:
    struct Waiting {
        std::uint32_t id = 0;
        std::vector<std::uint8_t> bytes;
    };

    int ready_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Waiting> waiting_;
    Waiting current_;
    std::vector<PacketVerdict> sent_;
};

}  // namespace kestrand::test
