/*
 * One mutex guards the flag, the result and the waiting list, and the first finish() settles all
 * three in one step, so a continuation is either queued before it or called directly after it,
 * never lost or run twice.
 */
#include "filter/linux/SourceLookup.h"

#include <memory>

namespace kestrand {

std::shared_ptr<SourceLookup> SourceLookup::finished(FlowSource source) {
    auto lookup = std::make_shared<SourceLookup>();
    lookup->finish(std::move(source));
    return lookup;
}

std::optional<std::string> SourceLookup::known() const {
    std::lock_guard guard(mutex_);
    return source_.executable;
}

bool SourceLookup::isDone() const {
    std::lock_guard guard(mutex_);
    return done_;
}

void SourceLookup::finish(FlowSource source) {
    std::vector<Continuation> waiting;
    {
        std::lock_guard guard(mutex_);
        if (done_) return;
        done_ = true;
        source_ = std::move(source);
        waiting.swap(waiting_);
    }
    // Outside the lock: a continuation may ask this lookup again.
    for (auto& then : waiting) then(source_);
}

void SourceLookup::whenDone(Continuation then) {
    {
        std::lock_guard guard(mutex_);
        if (!done_) {
            waiting_.push_back(std::move(then));
            return;
        }
    }
    // Read without the lock: once done_ is set, nothing writes source_ again.
    then(source_);
}

}  // namespace kestrand
