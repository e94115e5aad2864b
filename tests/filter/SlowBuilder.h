#pragma once
// A matcher builder for a RuleCache that holds every build while it is
// shut, as a build of a million hosts holds the cache's worker for a good
// part of a second.

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "filter/RuleCache.h"

namespace kestrand::test {

class SlowBuilder {
public:
    RuleCache::MatcherBuilder builder() {
        return [this](RuleCache::HostLists lists) {
            std::unique_lock guard(mutex_);
            ++builds_;
            ++waiting_;
            changed_.notify_all();
            changed_.wait(guard, [this] { return open_; });
            --waiting_;
            return RuleCache::buildMatcher(lists);
        };
    }
    void shut() {
        std::lock_guard guard(mutex_);
        open_ = false;
    }
    void open() {
        {
            std::lock_guard guard(mutex_);
            open_ = true;
        }
        changed_.notify_all();
    }
    // Whether a build is held within a few seconds.
    bool holdsABuild() {
        std::unique_lock guard(mutex_);
        return changed_.wait_for(guard, std::chrono::seconds(5), [this] { return waiting_ > 0; });
    }
    int builds() {
        std::lock_guard guard(mutex_);
        return builds_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = true;
    int waiting_ = 0;
    int builds_ = 0;
};

}  // namespace kestrand::test
