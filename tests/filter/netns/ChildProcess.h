#pragma once
// A program the test starts, with its standard output and error in a file.
// The test stops every process it starts: the destructor ends one that
// still runs (SIGTERM, then SIGKILL after a grace period) and reaps it.

#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrand::test {

class ChildProcess {
public:
    struct Result {
        std::optional<int> status;  // none when it did not end in time
        std::string output;         // standard output and error
    };

    // Starts `arguments` (the first an absolute path), as `uid` when given.
    // Throws std::runtime_error when it cannot start.
    ChildProcess(std::vector<std::string> arguments, std::filesystem::path outputFile,
                 std::optional<uid_t> uid = std::nullopt);
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    // Runs a program to its end (killed after `timeout`).
    static Result run(std::vector<std::string> arguments, std::chrono::milliseconds timeout,
                      std::optional<uid_t> uid = std::nullopt);

    pid_t pid() const { return pid_; }
    bool isRunning();
    // Sends `signal` and waits for the end; SIGKILL when `grace` passes.
    // The exit status, or the negated signal number.
    int stop(int signal = SIGTERM, std::chrono::milliseconds grace = std::chrono::seconds(3));
    // The exit status once it ended within `timeout`.
    std::optional<int> wait(std::chrono::milliseconds timeout);

    std::string output() const;
    // Whether the output holds `text` within `timeout` (false at once when
    // the process ended without it).
    bool waitForOutput(std::string_view text, std::chrono::milliseconds timeout);

private:
    bool reap(bool block);

    pid_t pid_ = -1;
    std::optional<int> status_;
    std::filesystem::path outputFile_;
};

}  // namespace kestrand::test
