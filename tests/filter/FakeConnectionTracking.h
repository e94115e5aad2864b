#pragma once
// Records the connections reopened, closed and settled, tells of ended
// ones through an event descriptor, and finds the connections a test gave
// it, as the kernel's table would.

#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "filter/linux/ConnectionTracking.h"

namespace kestrand::test {

class FakeConnectionTracking : public ConnectionTracking {
public:
    FakeConnectionTracking() : wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~FakeConnectionTracking() override { ::close(wake_); }

    std::optional<std::string> reopen(const FlowKey& key) override {
        std::lock_guard guard(mutex_);
        reopened_.push_back(key);
        changed_.notify_all();
        return std::nullopt;
    }
    std::optional<std::string> close(const FlowKey& key) override {
        std::lock_guard guard(mutex_);
        closed_.push_back(key);
        changed_.notify_all();
        return std::nullopt;
    }
    std::optional<std::string> settleAllowed(const FlowKey& key) override {
        std::lock_guard guard(mutex_);
        settled_.push_back(key);
        changed_.notify_all();
        return std::nullopt;
    }
    // What the table holds of a connection whose reply direction its key
    // names reversed (originalOf), and the keys asked about.
    std::optional<FlowKey> originalOf(const FlowKey& key) override {
        std::lock_guard guard(mutex_);
        asked_.push_back(key);
        auto found = originals_.find(key);
        if (found == originals_.end()) return std::nullopt;
        return found->second;
    }
    void setOriginal(const FlowKey& answered, const FlowKey& original) {
        std::lock_guard guard(mutex_);
        originals_[answered] = original;
    }
    std::vector<FlowKey> askedForOriginals() {
        std::lock_guard guard(mutex_);
        return asked_;
    }
    int descriptor() const override { return wake_; }
    std::variant<std::vector<Live>, std::string> liveConnections() override {
        std::lock_guard guard(mutex_);
        return live_;
    }
    // What liveConnections() lists from now on.
    void setLive(std::vector<Live> live) {
        std::lock_guard guard(mutex_);
        live_ = std::move(live);
    }
    std::vector<FlowKey> takeEnded() override {
        std::uint64_t count = 0;
        [[maybe_unused]] auto read = ::read(wake_, &count, sizeof count);
        std::lock_guard guard(mutex_);
        ++endedTaken_;
        changed_.notify_all();
        return std::exchange(ended_, {});
    }

    // Tells of an ended connection and waits until it was taken.
    bool end(const FlowKey& key, std::chrono::milliseconds timeout) {
        std::unique_lock guard(mutex_);
        ended_.push_back(key);
        auto before = endedTaken_;
        std::uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(wake_, &one, sizeof one);
        return changed_.wait_for(guard, timeout, [&] { return endedTaken_ > before && ended_.empty(); });
    }
    // An end that the kernel told before the packets queued next, whose
    // event the loop's wait has not seen yet: it is in the socket, but
    // the descriptor is signalled only by signalEnded().
    void endUnsignalled(const FlowKey& key) {
        std::lock_guard guard(mutex_);
        ended_.push_back(key);
    }
    void signalEnded() {
        std::uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(wake_, &one, sizeof one);
    }
    // The connections reopened, once there are `count` (or the timeout).
    std::vector<FlowKey> reopened(std::size_t count, std::chrono::milliseconds timeout) {
        std::unique_lock guard(mutex_);
        changed_.wait_for(guard, timeout, [&] { return reopened_.size() >= count; });
        return reopened_;
    }
    std::vector<FlowKey> settled(std::size_t count, std::chrono::milliseconds timeout) {
        std::unique_lock guard(mutex_);
        changed_.wait_for(guard, timeout, [&] { return settled_.size() >= count; });
        return settled_;
    }
    std::vector<FlowKey> closed(std::size_t count, std::chrono::milliseconds timeout) {
        std::unique_lock guard(mutex_);
        changed_.wait_for(guard, timeout, [&] { return closed_.size() >= count; });
        return closed_;
    }

private:
    int wake_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<FlowKey> reopened_;
    std::vector<FlowKey> closed_;
    std::vector<FlowKey> settled_;
    std::vector<FlowKey> ended_;
    std::vector<Live> live_;
    std::map<FlowKey, FlowKey> originals_;
    std::vector<FlowKey> asked_;
    std::uint64_t endedTaken_ = 0;
};

}  // namespace kestrand::test
