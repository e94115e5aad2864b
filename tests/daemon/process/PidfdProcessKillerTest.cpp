/*
 * Real sleep children and the live process table show that the killer acts on a process only while
 * it still matches the ProcessInfo taken earlier. The tests cover a match, a mismatch in one
 * field, and a process that has ended.
 */
#include <gtest/gtest.h>

#include "daemon/linux/LinuxProcessTable.h"
#include "daemon/linux/PidfdProcessKiller.h"
#include "tests/daemon/process/ChildProcess.h"

using namespace kestrand;
using kestrand::test::ChildProcess;

namespace {

const std::string sleepProgram = "/usr/bin/sleep";

TEST(PidfdProcessKiller, KillsTheProcessThatWasLookedAt) {
    ChildProcess child({sleepProgram, "1000"});
    // Before its exec a child would still show another program, so the table is read only after
    // this wait.
    ASSERT_EQ(child.waitForExec(sleepProgram), sleepProgram);
    const LinuxProcessTable table;
    PidfdProcessKiller killer(table);
    const auto process = table.process(child.pid());
    ASSERT_TRUE(process);

    const KillResult result = killer.kill(*process);

    EXPECT_EQ(result.outcome, KillResult::Outcome::killed);
    const auto status = child.waitForEnd();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL);
}

TEST(PidfdProcessKiller, LeavesAProcessThatIsNotTheOneLookedAt) {
    ChildProcess child({sleepProgram, "1000"});
    ASSERT_EQ(child.waitForExec(sleepProgram), sleepProgram);
    const LinuxProcessTable table;
    PidfdProcessKiller killer(table);
    const auto process = table.process(child.pid());
    ASSERT_TRUE(process);

    // As if the id had been handed to a newer process, or the program had
    // changed, since the sweep looked.
    ProcessInfo older = *process;
    // One field differs in each copy while the pid stays right, so start time and executable are
    // each tested alone.
    older.startTime -= 1;
    ProcessInfo otherProgram = *process;
    otherProgram.executable = "/usr/bin/other";
    for (const auto& expected : {older, otherProgram}) {
        EXPECT_EQ(killer.kill(expected).outcome, KillResult::Outcome::gone);
    }
    // The outcome alone would not prove that no signal was sent; the living child does.
    EXPECT_TRUE(child.isAlive());
}

TEST(PidfdProcessKiller, AnEndedProcessIsGone) {
    ProcessInfo ended;
    {
        ChildProcess child({sleepProgram, "1000"});
        ASSERT_EQ(child.waitForExec(sleepProgram), sleepProgram);
        ended = *LinuxProcessTable().process(child.pid());
    }
    const LinuxProcessTable table;
    EXPECT_EQ(PidfdProcessKiller(table).kill(ended).outcome, KillResult::Outcome::gone);
    ProcessInfo init = ended;
    // Pid 1 is running, but the start time and program are still those of the ended child, so a
    // live pid alone must not be enough.
    init.pid = 1;
    EXPECT_EQ(PidfdProcessKiller(table).kill(init).outcome, KillResult::Outcome::gone);
}

}  // namespace
