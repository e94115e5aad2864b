#pragma once
// Helpers for tests of the service's queue-bound objects: running work on
// a strand of a test's io_context, and collecting log records.

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <asio.hpp>

#include "platform/Log.h"

namespace kestrand::test {

// Runs f on the strand and returns when it ran; ready timers may fire in
// the meantime, as they would on the real queue.
template <typename Strand>
void runOn(asio::io_context& io, Strand& strand, const std::function<void()>& f) {
    bool done = false;
    asio::post(strand, [&] {
        f();
        done = true;
    });
    io.restart();
    while (!done && io.run_one() > 0) {
    }
}

// Runs the context until the condition holds or a generous bound passes
// (the bound only keeps a broken build from hanging; nothing is timed).
inline bool runUntil(asio::io_context& io, const std::function<bool()>& condition,
                     std::chrono::seconds bound = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    io.restart();
    while (!condition() && std::chrono::steady_clock::now() < deadline) {
        io.run_one_for(std::chrono::milliseconds(50));
        io.restart();
    }
    return condition();
}

// A folder of its own under the temporary folder, removed with everything
// in it at the end of the test.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kestrand-daemon-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Writes a file, making its folders.
    std::filesystem::path write(const std::filesystem::path& relative, const std::string& contents) const {
        const auto file = path_ / relative;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary | std::ios::trunc) << contents;
        return file;
    }

private:
    std::filesystem::path path_;
};

class LogRecords {
public:
    LogRecords() {
        previous_ = Log::setSink([this](const LogRecord& record) {
            std::lock_guard lock(mutex_);
            records_.push_back(record);
        });
    }
    ~LogRecords() { Log::setSink(previous_); }
    LogRecords(const LogRecords&) = delete;
    LogRecords& operator=(const LogRecords&) = delete;

    std::vector<LogRecord> all() const {
        std::lock_guard lock(mutex_);
        return records_;
    }
    int count(LogLevel level, const std::string& message) const {
        int n = 0;
        for (const auto& record : all()) n += record.level == level && record.message == message ? 1 : 0;
        return n;
    }
    std::size_t size() const { return all().size(); }

private:
    mutable std::mutex mutex_;
    std::vector<LogRecord> records_;
    Log::Sink previous_;
};

}  // namespace kestrand::test
