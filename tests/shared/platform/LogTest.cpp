/*
 * Checks the process-wide log through the sink that receives its records: their level, category
 * and formatted text, the hand-over from one sink to the next, and writes from several threads.
 * The last test installs an empty sink and a socket path that does not exist, and reads what
 * reaches stderr instead. The sink outlives a test, so each one puts back the sink it found as its
 * last step.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Log.h"

using kestrand::Log;
using kestrand::LogLevel;
using kestrand::LogRecord;

namespace {

// Captures records for one test and restores the previous sink afterwards.
class CapturedLog {
public:
    CapturedLog() {
        previous_ = Log::setSink([this](const LogRecord& r) {
            // Several threads can log at once, and push_back on a shared vector needs the lock.
            std::lock_guard lock(mutex_);
            records_.push_back(r);
        });
    }
    // Runs before the members are destroyed, so the sink that points at this object is replaced
    // while they still exist.
    ~CapturedLog() { Log::setSink(previous_); }

    // Returns a copy made under the lock, so a caller can walk it without holding the mutex.
    std::vector<LogRecord> records() {
        std::lock_guard lock(mutex_);
        return records_;
    }

private:
    Log::Sink previous_;
    std::mutex mutex_;
    std::vector<LogRecord> records_;
};

}  // namespace

TEST(Log, SinkReceivesLevelCategoryAndFormattedMessage) {
    CapturedLog captured;
    const Log log("daemon");
    log.notice("The daemon kills {}, process {}.", "game", 42);
    log.info("Drops {} ({}) from {}.", "a.b", "a.b", "browser");
    log.debug("status");
    log.error("The filter does not take the plan: {}", "broken");

    const auto records = captured.records();
    // Stops the test here on a wrong count, since the loop below indexes records by position.
    ASSERT_EQ(records.size(), 4u);
    const std::vector<std::pair<LogLevel, std::string>> expected = {
        {LogLevel::notice, "The daemon kills game, process 42."},
        {LogLevel::info, "Drops a.b (a.b) from browser."},
        {LogLevel::debug, "status"},
        {LogLevel::error, "The filter does not take the plan: broken"},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(records[i].level, expected[i].first) << i;
        EXPECT_EQ(records[i].message, expected[i].second) << i;
        EXPECT_EQ(records[i].category, "daemon") << i;
    }
}

TEST(Log, SetSinkReturnsThePreviousSink) {
    int firstCalls = 0;
    const Log::Sink original = Log::setSink([&](const LogRecord&) { ++firstCalls; });
    Log("a").notice("one");
    Log::Sink returned = Log::setSink([](const LogRecord&) {});
    ASSERT_TRUE(returned);
    // One call came through the log and this one is direct, which makes 2.
    returned(LogRecord{LogLevel::notice, "a", "direct"});
    EXPECT_EQ(firstCalls, 2);
    Log::setSink(original);
}

TEST(Log, WritesFromManyThreadsAllArrive) {
    CapturedLog captured;
    constexpr int threads = 8;
    constexpr int perThread = 200;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([t] {
            const Log log("filter");
            for (int i = 0; i < perThread; ++i) log.info("{}-{}", t, i);
        });
    }
    // All 8 × 200 = 1600 writes must have returned before the count.
    for (auto& w : workers) w.join();
    EXPECT_EQ(captured.records().size(), static_cast<std::size_t>(threads * perThread));
}

TEST(Log, WithoutJournalWritesOneEscapedLineToStderr) {
    const Log::Sink previous = Log::setSink({});
    Log::setJournalSocket("/nonexistent/kestrand-test/journal.socket");
    Log::setIdentifier("kestrand-test");

    testing::internal::CaptureStderr();
    Log("lists").error("Cannot read {}:\nline two\x1b[31m", "lists.json");
    // Must come before the capture ends, so that the line is in the captured text.
    Log::flush();
    const std::string written = testing::internal::GetCapturedStderr();

    Log::setJournalSocket("");
    Log::setSink(previous);
    // The newline and the escape byte inside the message come out as visible backslash sequences,
    // so the only real line break is the last character.
    EXPECT_EQ(written, "kestrand-test[" + std::to_string(getpid()) +
                           "] lists error: Cannot read lists.json:\\nline two\\x1b[31m\n");
}
