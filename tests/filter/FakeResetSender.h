#pragma once
// Records the server resets sent, each with how many verdicts had gone out
// before it, as `verdictsSoFar` tells.

#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "filter/linux/ResetSender.h"

namespace kestrand::test {

class FakeResetSender : public ResetSender {
public:
    struct Sent {
        ServerReset reset;
        std::size_t verdictsBefore = 0;
    };

    explicit FakeResetSender(std::function<std::size_t()> verdictsSoFar = [] { return std::size_t{0}; })
        : verdictsSoFar_(std::move(verdictsSoFar)) {}

    std::optional<std::string> failure;

    std::optional<std::string> send(const ServerReset& reset) override {
        std::lock_guard guard(mutex_);
        sent_.push_back(Sent{reset, verdictsSoFar_()});
        return failure;
    }

    std::vector<Sent> sent() {
        std::lock_guard guard(mutex_);
        return sent_;
    }

private:
    std::function<std::size_t()> verdictsSoFar_;
    std::mutex mutex_;
    std::vector<Sent> sent_;
};

}  // namespace kestrand::test
