#include "filter/linux/SourceLookup.h"

#include <memory>

namespace kestrand {

std::shared_ptr<SourceLookup> SourceLookup::finished(std::optional<std::string> executable) {
    auto lookup = std::make_shared<SourceLookup>();
    lookup->finish(std::move(executable));
    return lookup;
}

std::optional<std::string> SourceLookup::known() const {
    std::lock_guard guard(mutex_);
    return executable_;
}

bool SourceLookup::isDone() const {
    std::lock_guard guard(mutex_);
    return done_;
}

void SourceLookup::finish(std::optional<std::string> executable) {
    std::vector<Continuation> waiting;
    {
        std::lock_guard guard(mutex_);
        if (done_) return;
        done_ = true;
        executable_ = std::move(executable);
        waiting.swap(waiting_);
    }
    // Outside the lock: a continuation may ask this lookup again.
    for (auto& then : waiting) then(executable_);
}

void SourceLookup::whenDone(Continuation then) {
    {
        std::lock_guard guard(mutex_);
        if (!done_) {
            waiting_.push_back(std::move(then));
            return;
        }
    }
    then(executable_);
}

}  // namespace kestrand
