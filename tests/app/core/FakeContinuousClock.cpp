/*
 * Fakes timed sleeps with a list of shared entries, each holding a due time and a callback. An
 * emptied callback is the one sign that an entry has run or was cancelled. The handle given to the
 * caller only points weakly at its entry, so cancelling just empties the callback, and advance()
 * erases such entries later.
 */
#include "FakeContinuousClock.h"

#include <algorithm>

namespace kestrand::test {

class FakeContinuousClock::Handle : public ContinuousClock::Sleep {
public:
    explicit Handle(std::weak_ptr<Entry> entry) : entry_(std::move(entry)) {}
    ~Handle() override { cancel(); }
    void cancel() override {
        if (auto entry = entry_.lock()) entry->fired = nullptr;
    }
    bool isPending() const override {
        auto entry = entry_.lock();
        return entry && entry->fired;
    }

private:
    std::weak_ptr<Entry> entry_;
};

std::unique_ptr<ContinuousClock::Sleep> FakeContinuousClock::sleep(std::chrono::nanoseconds delay,
                                                                   std::function<void()> fired) {
    delays_.push_back(delay);
    // A negative delay counts as zero, but even a sleep that is already due waits for the next
    // advance(). The order number settles ties, first asked first run.
    auto entry = std::make_shared<Entry>(Entry{now_ + std::max(delay, std::chrono::nanoseconds(0)), nextOrder_++, std::move(fired)});
    entries_.push_back(entry);
    return std::make_unique<Handle>(entry);
}

void FakeContinuousClock::advance(std::chrono::nanoseconds step) {
    const auto target = now_ + step;
    for (;;) {
        // Swept on every pass, since a callback may cancel other sleeps or add new ones.
        entries_.erase(std::remove_if(entries_.begin(), entries_.end(), [](const auto& e) { return !e->fired; }),
                       entries_.end());
        auto next = std::min_element(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
            return a->due != b->due ? a->due < b->due : a->order < b->order;
        });
        if (next == entries_.end() || (*next)->due > target) break;
        auto entry = *next;
        now_ = std::max(now_, entry->due);
        // The callback leaves the entry before it runs, so the sleep is no longer pending and the
        // callback may drop its own handle.
        auto fired = std::move(entry->fired);
        entry->fired = nullptr;
        fired();
    }
    now_ = target;
}

std::size_t FakeContinuousClock::pendingCount() const {
    return static_cast<std::size_t>(std::count_if(entries_.begin(), entries_.end(), [](const auto& e) { return e->fired != nullptr; }));
}

}  // namespace kestrand::test
