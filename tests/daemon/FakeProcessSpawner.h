#pragma once
// Records each command instead of running it, and answers as told.

#include <mutex>
#include <vector>

#include "daemon/linux/ProcessSpawner.h"

namespace kestrand::test {

class FakeProcessSpawner final : public ProcessSpawner {
public:
    SpawnResult run(const std::vector<std::string>& arguments) override {
        std::lock_guard lock(mutex_);
        commands_.push_back(arguments);
        return result;
    }
    std::vector<std::vector<std::string>> commands() const {
        std::lock_guard lock(mutex_);
        return commands_;
    }

    SpawnResult result{true, "", 0};

private:
    mutable std::mutex mutex_;
    std::vector<std::vector<std::string>> commands_;
};

}  // namespace kestrand::test
