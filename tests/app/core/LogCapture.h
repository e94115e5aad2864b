/*
 * Swaps the process's log sink for one that keeps records in memory, and puts the old sink back at
 * the end.
 */
#pragma once
// Captures the log records written while it lives.

#include <string>
#include <vector>

#include "platform/Log.h"

namespace kestrand::test {

class LogCapture {
public:
    // Records are kept here and not passed on to the previous sink.
    LogCapture() {
        previous_ = Log::setSink([this](const LogRecord& record) { records.push_back(record); });
    }
    ~LogCapture() { Log::setSink(previous_); }
    // The sink holds this object's address, so a copy would not receive records.
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> at(LogLevel level, const std::string& category) const {
        std::vector<std::string> messages;
        for (const auto& record : records) {
            if (record.level == level && record.category == category) messages.push_back(record.message);
        }
        return messages;
    }

    std::vector<LogRecord> records;

private:
    Log::Sink previous_;
};

}  // namespace kestrand::test
