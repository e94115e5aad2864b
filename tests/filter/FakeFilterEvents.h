/*
 * Counts state changes and collects drop reports under one mutex, so a test can take reports while
 * another thread adds them.
 */
#pragma once
// Records what the verdict logic tells the listener.

#include <mutex>
#include <vector>

#include "filter/FilterEvents.h"

namespace kestrand::test {

class FakeFilterEvents : public FilterEvents {
public:
    void setRunning() override {
        std::lock_guard guard(mutex_);
        ++runningCalls;
    }
    void setStopped() override {
        std::lock_guard guard(mutex_);
        ++stoppedCalls;
    }
    void report(DropReport drop) override {
        std::lock_guard guard(mutex_);
        reports.push_back(std::move(drop));
    }

    // Hands over the reports and leaves none, so a later call returns only what came since.
    std::vector<DropReport> takeReports() {
        std::lock_guard guard(mutex_);
        auto out = std::move(reports);
        reports.clear();
        return out;
    }

    // Reading these fields directly takes no lock.
    int runningCalls = 0;
    int stoppedCalls = 0;
    std::vector<DropReport> reports;

private:
    std::mutex mutex_;
};

}  // namespace kestrand::test
