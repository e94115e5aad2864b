/*
 * Runs the filter as a child process inside the given namespace and watches it through its output.
 * launch builds the command line and replaces the held process; start adds a wait for the ready
 * message. The other methods act on the latest launch only.
 */
#include "tests/filter/netns/FilterUnderTest.h"

#include <signal.h>

#include <stdexcept>

namespace kestrand::test {

namespace {

constexpr auto startTimeout = std::chrono::seconds(15);

}  // namespace

FilterUnderTest::FilterUnderTest(const NetworkNamespace& space, std::filesystem::path directory, std::string name)
    : space_(space), directory_(std::move(directory)), name_(std::move(name)) {}

void FilterUnderTest::launch(std::vector<std::string> extraArguments) {
    std::vector<std::string> arguments = {KESTRAND_FILTER_PROGRAM,
                                          "--state-dir",
                                          stateDirectory().string(),
                                          "--socket",
                                          socketPath(),
                                          "--queue",
                                          std::to_string(queueNumber),
                                          // The test itself and its helpers connect, not installed programs.
                                          "--peer-requirement",
                                          "any",
                                          "--log-stderr"};
    // Extra arguments follow the fixed ones.
    arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
    // The counter gives each launch its own log: filter-1.log, then filter-2.log.
    auto log = directory_ / (name_ + "-" + std::to_string(++launches_) + ".log");
    // The new child is built before the assignment destroys the old one, so stop a running filter
    // before launching again: both would share socket, state folder and queue.
    process_ = std::make_unique<ChildProcess>(space_.inside(arguments), log);
}

void FilterUnderTest::start(std::vector<std::string> extraArguments) {
    launch(std::move(extraArguments));
    // Relies on this exact text in the filter's output.
    if (!waitForLog("The filter runs.", startTimeout))
        throw std::runtime_error("The filter does not start. Its log:\n" + log());
}

int FilterUnderTest::stop(int signal) {
    // Never launched also gives 0, like a normal exit.
    if (!process_) return 0;
    return process_->stop(signal);
}

void FilterUnderTest::signal(int number) {
    if (process_ && process_->isRunning()) ::kill(process_->pid(), number);
}

bool FilterUnderTest::waitForLog(const std::string& text, std::chrono::milliseconds timeout) {
    return process_ && process_->waitForOutput(text, timeout);
}

}  // namespace kestrand::test
