/*
 * Runs real programs through the runner to check what a run returns: the child's exit status with
 * its collected output, or status -1 with a message when the child cannot be started or outlasts
 * the time limit.
 */
#include "filter/linux/SpawnedCommandRunner.h"

#include <gtest/gtest.h>
#include <signal.h>

namespace kestrand {
namespace {

class SpawnedCommandRunnerTest : public testing::Test {
protected:
    // As in the program: a child that stops reading must not end us.
    void SetUp() override { previous_ = ::signal(SIGPIPE, SIG_IGN); }
    // Puts back the handler that SetUp replaced, since signal handling is shared by the whole test
    // process.
    void TearDown() override { ::signal(SIGPIPE, previous_); }

private:
    sighandler_t previous_ = SIG_DFL;
};

TEST_F(SpawnedCommandRunnerTest, FeedsInputAndCollectsOutput) {
    SpawnedCommandRunner runner;
    std::string big(200000, 'x');  // more than a pipe holds at once
    auto result = runner.run({"/bin/cat"}, big);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, big);
}

TEST_F(SpawnedCommandRunnerTest, ReportsStatusAndErrorOutput) {
    SpawnedCommandRunner runner;
    auto result = runner.run({"/bin/sh", "-c", "echo bad >&2; exit 3"}, {});
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.error, "bad\n");
    EXPECT_FALSE(result.succeeded());
}

TEST_F(SpawnedCommandRunnerTest, AProgramThatStopsReadingFailsOnlyItsRun) {
    SpawnedCommandRunner runner;
    // The child exits without reading its 1 MiB of input, more than the pipe takes; its own exit
    // status is still what the run reports.
    auto result = runner.run({"/bin/sh", "-c", "exit 0"}, std::string(1 << 20, 'y'));
    EXPECT_EQ(result.status, 0);
}

TEST_F(SpawnedCommandRunnerTest, AMissingProgramOrOneThatHangsIsAnError) {
    SpawnedCommandRunner runner(std::chrono::milliseconds(200));
    auto missing = runner.run({"/nonexistent/iptables-restore"}, {});
    EXPECT_EQ(missing.status, -1);
    // Position 0 means that the message starts with these words; what follows them is left open.
    EXPECT_EQ(missing.error.rfind("Cannot run /nonexistent/iptables-restore", 0), 0u) << missing.error;
    auto hanging = runner.run({"/bin/sleep", "30"}, {});
    EXPECT_EQ(hanging.status, -1);
    EXPECT_EQ(hanging.error, "/bin/sleep did not finish within 200 ms.");
}

}  // namespace
}  // namespace kestrand
