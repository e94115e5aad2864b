#pragma once
// Waits that the test releases by hand, recording each delay asked for.

#include <chrono>
#include <functional>
#include <utility>
#include <vector>

namespace kestrand {

class FakeWait {
public:
    struct Pending {
        std::chrono::milliseconds delay;
        std::function<void()> then;
    };

    std::vector<std::chrono::milliseconds> asked;
    std::vector<Pending> pending;

    std::function<void(std::chrono::milliseconds, std::function<void()>)> function() {
        return [this](std::chrono::milliseconds delay, std::function<void()> then) {
            asked.push_back(delay);
            pending.push_back({delay, std::move(then)});
        };
    }

    // Ends the oldest wait; false when none is pending.
    bool runNext() {
        if (pending.empty()) return false;
        auto next = std::move(pending.front());
        pending.erase(pending.begin());
        next.then();
        return true;
    }
};

}  // namespace kestrand
