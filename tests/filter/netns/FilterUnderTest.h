#pragma once
// The real kestrand-filter, run inside the test's namespace with a state
// folder and socket of the test's own, logging to a file the test reads.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/filter/netns/ChildProcess.h"
#include "tests/filter/netns/NetworkNamespace.h"

namespace kestrand::test {

class FilterUnderTest {
public:
    static constexpr std::uint16_t queueNumber = 7421;

    // `directory` holds the state folder, the socket and the log.
    FilterUnderTest(const NetworkNamespace& space, std::filesystem::path directory, std::string name = "filter");

    // Starts it and waits until its packet path runs; throws with its log
    // when it does not.
    void start(std::vector<std::string> extraArguments = {});
    // Starts it without waiting for anything.
    void launch(std::vector<std::string> extraArguments = {});
    // The exit status, or the negated signal number.
    int stop(int signal);
    // Sends a signal and does not wait (SIGSTOP holds it where it is).
    void signal(int number);
    bool isRunning() const { return process_ && process_->isRunning(); }
    // Its process (ip netns exec becomes the filter).
    pid_t pid() const { return process_ ? process_->pid() : -1; }

    std::string log() const { return process_ ? process_->output() : std::string(); }
    bool waitForLog(const std::string& text, std::chrono::milliseconds timeout);
    std::string socketPath() const { return (directory_ / (name_ + ".socket")).string(); }
    std::filesystem::path stateDirectory() const { return directory_ / (name_ + "-state"); }

private:
    const NetworkNamespace& space_;
    std::filesystem::path directory_;
    std::string name_;
    int launches_ = 0;
    std::unique_ptr<ChildProcess> process_;
};

}  // namespace kestrand::test
