#pragma once
// Runs the app-bundle lock's tree walks one after another on a strand of
// their own, away from the plan queue. A walk over a large install can
// take seconds; the plan queue only decides what to lock and goes on, so a
// command's reply never waits for the disk.
//
// The walks run in the order they were asked for, so a lock asked after an
// unlock ends locked. Each walk logs its own outcome (AppBundleLock).

#include <asio.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "daemon/AppBundleLock.h"
#include "platform/Log.h"

namespace kestrand {

class BundleLockQueue {
public:
    BundleLockQueue(AppBundleLock& lock, asio::any_io_executor executor);
    // Walks not yet begun are dropped; one under way finishes first only
    // when the executor's threads are joined before this is destroyed.
    ~BundleLockQueue();
    BundleLockQueue(const BundleLockQueue&) = delete;
    BundleLockQueue& operator=(const BundleLockQueue&) = delete;

    // The install prefix of the calling process when it is this prefix's
    // app; none otherwise. Runs at once on the caller's thread: it only
    // reads.
    std::optional<std::string> clientAppPath(std::int32_t pid) const;

    void lockApp(const std::string& path);
    void unlockApp(const std::string& path);
    // Locks again whatever lost the flag since the last walk (a walk that
    // failed part-way, a flag cleared behind the service's back).
    void keepLocked(const std::string& path);
    // Unlocks whatever still carries the flag (an unlock that failed, a
    // lock left by a run whose state was lost).
    void keepUnlocked(const std::string& path);
    // The service's own install prefix when it is one of its own (the only
    // one it ever locks); none otherwise.
    std::optional<std::string> ownPrefix() const;

    // Walks asked for and not yet finished.
    std::size_t pendingWalks() const;

private:
    enum class Walk { lock, unlock, keepLocked, keepUnlocked };
    void enqueue(Walk walk, const std::string& path);

    Log log_{"daemon"};
    AppBundleLock& lock_;
    asio::strand<asio::any_io_executor> strand_;
    std::shared_ptr<std::atomic<std::size_t>> pending_ = std::make_shared<std::atomic<std::size_t>>(0);
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace kestrand
