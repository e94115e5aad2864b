/*
 * Callers queue a lookup under the mutex and get it back at once, while the worker takes lookups
 * from the front and finishes them with what the socket owners report. A full or stopping queue
 * hands back a lookup that is already finished. The destructor sets the stop flag, joins the
 * worker, then finishes what is still queued.
 */
#include "filter/linux/BackgroundSourceFinder.h"

#include <exception>

namespace kestrand {

BackgroundSourceFinder::BackgroundSourceFinder(SocketOwners& owners, std::size_t maximumWaiting)
    : owners_(owners), maximumWaiting_(maximumWaiting), worker_([this] { run(); }) {}

BackgroundSourceFinder::~BackgroundSourceFinder() {
    {
        std::lock_guard guard(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    worker_.join();
    for (auto& [key, lookup] : waiting_) lookup->finish({});
}

std::shared_ptr<SourceLookup> BackgroundSourceFinder::find(const FlowKey& key) {
    auto lookup = std::make_shared<SourceLookup>();
    {
        std::lock_guard guard(mutex_);
        if (stopping_ || waiting_.size() >= maximumWaiting_) {
            lookup->finish({});
            return lookup;
        }
        waiting_.emplace_back(key, lookup);
    }
    wake_.notify_one();
    return lookup;
}

void BackgroundSourceFinder::run() {
    for (;;) {
        std::pair<FlowKey, std::shared_ptr<SourceLookup>> next;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
            // Checked before the queue, so a stop leaves the waiting lookups to the destructor.
            if (stopping_) return;
            next = std::move(waiting_.front());
            waiting_.pop_front();
        }
        // Outside the lock, so a slow lookup does not hold up find().
        FlowSource source;
        try {
            source = owners_.sourceOf(next.first);
        } catch (const std::exception&) {
            // A lookup that fails names no source; the flow's verdict
            // never depended on it.
        }
        next.second->finish(std::move(source));
    }
}

}  // namespace kestrand
