/*
 * Runs RulesetGuard::check() by hand against a scripted ruleset and compares what comes out:
 * install calls, stopped and running events, and log lines. One check takes one look through
 * fault(), and a reported fault leads to one install(). The tests follow the guard from filtering
 * to not filtering and back, by its own repair or by rules that reappear.
 */
#include "filter/linux/RulesetGuard.h"

#include <gtest/gtest.h>

#include <deque>

#include "tests/filter/FakeFilterEvents.h"
#include "tests/filter/LogCapture.h"

namespace kestrand {
namespace {

// Answers fault() and install() from scripts, in order; then "all well".
class ScriptedRuleset : public Ruleset {
public:
    // Each call uses up one entry, so a test lists one fault per check that should find one;
    // nullopt means nothing is wrong.
    std::deque<std::optional<std::string>> faults;
    std::deque<std::optional<std::string>> installs;
    int installCalls = 0;

    std::optional<std::string> install() override {
        ++installCalls;
        return next(installs);
    }
    std::optional<std::string> remove() override { return std::nullopt; }
    std::optional<std::string> fault() override { return next(faults); }

private:
    // Copies the front entry before pop_front() destroys it.
    static std::optional<std::string> next(std::deque<std::optional<std::string>>& script) {
        if (script.empty()) return std::nullopt;
        auto front = script.front();
        script.pop_front();
        return front;
    }
};

class RulesetGuardTest : public testing::Test {
protected:
    test::LogCapture logs;
    ScriptedRuleset ruleset;
    test::FakeFilterEvents events;
    // Declared after ruleset and events because members are constructed in declaration order and
    // the guard is built from both.
    RulesetGuard guard{ruleset, events};
};

TEST_F(RulesetGuardTest, RulesInPlaceCostNothingButTheLook) {
    guard.check();
    EXPECT_EQ(ruleset.installCalls, 0);
    EXPECT_EQ(events.stoppedCalls, 0);
    EXPECT_EQ(events.runningCalls, 0);
    EXPECT_TRUE(logs.records().empty());
}

TEST_F(RulesetGuardTest, RemovedRulesArePutBackAndLogged) {
    // With installs left empty, the one install() returns nullopt, which counts as success.
    ruleset.faults = {"the mangle table has no chain KESTRAND-QUEUE (IPv4)"};
    guard.check();
    EXPECT_EQ(ruleset.installCalls, 1);
    EXPECT_TRUE(guard.isFiltering());
    EXPECT_EQ(logs.count(LogLevel::error, "The filter finds its rules changed behind its back: the mangle table has "
                                          "no chain KESTRAND-QUEUE (IPv4). It puts them back."),
              1);
    EXPECT_EQ(logs.count(LogLevel::notice, "The filter has put its rules back."), 1);
    // Not filtering while the rules were gone, filtering again after.
    EXPECT_EQ(events.stoppedCalls, 1);
    EXPECT_EQ(events.runningCalls, 1);
}

TEST_F(RulesetGuardTest, RulesThatCannotBePutBackLeaveTheFilterNotFilteringUntilTheyAre) {
    // Three faults but two install errors: checks one and two fail, and the third finds the
    // installs script empty.
    ruleset.faults = {"gone", "gone", "gone"};
    ruleset.installs = {"iptables-restore ends with status 4: busy", "iptables-restore ends with status 4: busy"};
    guard.check();
    guard.check();
    EXPECT_FALSE(guard.isFiltering());
    EXPECT_EQ(events.stoppedCalls, 1);  // said once, not at every try
    EXPECT_EQ(events.runningCalls, 0);
    // Unlike the stopped event, the error is logged at each failed try.
    EXPECT_EQ(logs.count(LogLevel::error, "The filter cannot put its rules back: iptables-restore ends with status 4: busy"),
              2);
    guard.check();  // the third install succeeds
    EXPECT_TRUE(guard.isFiltering());
    EXPECT_EQ(events.runningCalls, 1);
    EXPECT_EQ(ruleset.installCalls, 3);
}

TEST_F(RulesetGuardTest, RulesPutBackBySomeoneElseEndTheNotFilteringState) {
    // The second check finds the faults script used up, so recovery comes from the look alone; the
    // notice below differs from the one after a successful install.
    ruleset.faults = {"gone"};
    ruleset.installs = {"cannot"};
    guard.check();
    EXPECT_FALSE(guard.isFiltering());
    guard.check();  // the rules are there again
    EXPECT_TRUE(guard.isFiltering());
    EXPECT_EQ(events.runningCalls, 1);
    EXPECT_EQ(logs.count(LogLevel::notice, "The filter finds its rules in place again."), 1);
}

}  // namespace
}  // namespace kestrand
