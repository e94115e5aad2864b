#include "daemon/StatusBoard.h"

#include <utility>

namespace kestrand {

void StatusBoard::publish(std::shared_ptr<const Snapshot> snapshot) {
    // The old snapshot is let go outside the lock: a large plan's text is
    // freed by whoever holds it last, never while a reader waits.
    std::shared_ptr<const Snapshot> previous;
    {
        std::lock_guard guard(mutex_);
        previous = std::exchange(current_, std::move(snapshot));
    }
}

std::shared_ptr<const StatusBoard::Snapshot> StatusBoard::current() const {
    std::lock_guard guard(mutex_);
    return current_;
}

}  // namespace kestrand
