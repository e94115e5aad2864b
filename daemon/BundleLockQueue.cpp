/*
 * Turns each lock or unlock request into a job on one strand, so that tree walks never overlap and
 * the caller returns at once. The four request methods differ only in the Walk they hand to
 * enqueue(), which picks the AppBundleLock call when the job runs. The reading methods go straight
 * to the lock and do not wait for queued walks.
 */
#include "daemon/BundleLockQueue.h"

namespace kestrand {

BundleLockQueue::BundleLockQueue(AppBundleLock& lock, asio::any_io_executor executor)
    : lock_(lock), strand_(asio::make_strand(std::move(executor))) {}

// Drops the only strong reference; jobs hold weak ones, so a job that starts later skips its walk
// and does not touch this object.
BundleLockQueue::~BundleLockQueue() { alive_.reset(); }

std::optional<std::string> BundleLockQueue::clientAppPath(std::int32_t pid) const {
    return lock_.clientAppPath(pid);
}

void BundleLockQueue::lockApp(const std::string& path) { enqueue(Walk::lock, path); }

void BundleLockQueue::unlockApp(const std::string& path) { enqueue(Walk::unlock, path); }

void BundleLockQueue::keepLocked(const std::string& path) { enqueue(Walk::keepLocked, path); }

void BundleLockQueue::keepUnlocked(const std::string& path) { enqueue(Walk::keepUnlocked, path); }

std::optional<std::string> BundleLockQueue::ownPrefix() const {
    if (!lock_.layout().isDedicated()) return std::nullopt;
    return lock_.layout().prefix().string();
}

std::size_t BundleLockQueue::pendingWalks() const { return pending_->load(); }

void BundleLockQueue::enqueue(Walk walk, const std::string& path) {
    // Counted before the post, so the job cannot lower the count first.
    ++*pending_;
    asio::post(strand_, [this, alive = std::weak_ptr<int>(alive_), pending = pending_, walk, path] {
        // The walk itself reports every failure; nothing here may end the
        // strand's thread.
        if (!alive.expired()) {
            try {
                switch (walk) {
                    case Walk::lock:
                        lock_.lockApp(path);
                        break;
                    case Walk::unlock:
                        lock_.unlockApp(path);
                        break;
                    case Walk::keepLocked:
                        lock_.ensureLocked(path);
                        break;
                    case Walk::keepUnlocked:
                        lock_.ensureUnlocked(path);
                        break;
                }
            } catch (const std::exception& e) {
                log_.error("The daemon cannot change the lock of {}: {}", path, e.what());
            }
        }
        // Reached after a finished, failed or skipped walk alike. The job shares ownership of the
        // counter, so this works even when the queue is gone.
        --*pending;
    });
}

}  // namespace kestrand
