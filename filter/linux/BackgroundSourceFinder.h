#pragma once
// Finds the sources of flows on one worker thread, in the order they were
// asked for. The queue of waiting lookups is bounded: past it a lookup
// finishes at once without a result, so a burst of new flows costs neither
// memory nor time on the verdict path. Destroying the finder stops the
// worker; lookups still waiting finish without a result.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "filter/linux/SocketOwners.h"
#include "filter/linux/SourceFinder.h"

namespace kestrand {

class BackgroundSourceFinder : public SourceFinder {
public:
    static constexpr std::size_t defaultMaximumWaiting = 256;

    explicit BackgroundSourceFinder(SocketOwners& owners, std::size_t maximumWaiting = defaultMaximumWaiting);
    BackgroundSourceFinder(const BackgroundSourceFinder&) = delete;
    BackgroundSourceFinder& operator=(const BackgroundSourceFinder&) = delete;
    ~BackgroundSourceFinder() override;

    std::shared_ptr<SourceLookup> find(const FlowKey& key) override;

private:
    void run();

    SocketOwners& owners_;
    std::size_t maximumWaiting_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::pair<FlowKey, std::shared_ptr<SourceLookup>>> waiting_;
    bool stopping_ = false;
    std::thread worker_;
};

}  // namespace kestrand
