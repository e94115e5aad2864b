/*
 * Puts its own sink into the log on construction and the previous one back on destruction, so
 * nested captures must end in reverse order. The sink and the readers share one mutex, and
 * searches run on a copy of the records.
 */
#pragma once
// Collects the log records written while it lives.

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Log.h"

namespace kestrand::test {

class LogCapture {
public:
    LogCapture() {
        // The sink holds this object's address, which is why the class cannot be copied.
        previous_ = Log::setSink([this](const LogRecord& record) {
            std::lock_guard guard(mutex_);
            records_.push_back(record);
        });
    }
    ~LogCapture() { Log::setSink(previous_); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LogRecord> records() const {
        std::lock_guard guard(mutex_);
        return records_;
    }
    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        // The lock is taken inside records(); holding it here too would deadlock, as the mutex is
        // not recursive.
        for (const auto& r : records()) out.push_back(r.message);
        return out;
    }
    int count(LogLevel level, const std::string& message) const {
        auto all = records();
        return static_cast<int>(std::count_if(all.begin(), all.end(), [&](const LogRecord& r) {
            return r.level == level && r.message == message;
        }));
    }
    bool containsPrefix(LogLevel level, const std::string& prefix) const {
        auto all = records();
        return std::any_of(all.begin(), all.end(), [&](const LogRecord& r) {
            // Searching backwards from position 0 can match only at the start.
            return r.level == level && r.message.rfind(prefix, 0) == 0;
        });
    }
    void clear() {
        std::lock_guard guard(mutex_);
        records_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<LogRecord> records_;
    Log::Sink previous_;
};

}  // namespace kestrand::test
