/*
 * Swaps in a log sink that appends to a vector and puts the previous sink back at the end, so
 * nested captures must end in reverse order. The queries compare whole messages and see what was
 * recorded since the start or the last clear().
 */
#pragma once
// Captures the log records written while it lives, for tests that check
// what the service says.

#include <algorithm>
#include <string>
#include <vector>

#include "platform/Log.h"

namespace kestrand::test {

class DaemonLogCapture {
public:
    DaemonLogCapture() {
        // The sink points to this object, so copying is deleted: a copy would record nothing, and
        // its end would restore the old sink too early.
        previous_ = Log::setSink([this](const LogRecord& record) { records.push_back(record); });
    }
    ~DaemonLogCapture() { Log::setSink(previous_); }
    DaemonLogCapture(const DaemonLogCapture&) = delete;
    DaemonLogCapture& operator=(const DaemonLogCapture&) = delete;

    std::vector<std::string> at(LogLevel level) const {
        std::vector<std::string> messages;
        for (const auto& record : records) {
            if (record.level == level) messages.push_back(record.message);
        }
        return messages;
    }
    bool has(LogLevel level, const std::string& message) const {
        const auto messages = at(level);
        return std::find(messages.begin(), messages.end(), message) != messages.end();
    }
    // Counts across all levels, unlike at() and has().
    std::size_t count(const std::string& message) const {
        return static_cast<std::size_t>(std::count_if(records.begin(), records.end(),
                                                      [&](const LogRecord& r) { return r.message == message; }));
    }
    void clear() { records.clear(); }

    std::vector<LogRecord> records;

private:
    Log::Sink previous_;
};

}  // namespace kestrand::test
