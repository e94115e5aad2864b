/*
 * Runs IptablesRuleset against a runner that records each command, so the tests can check which
 * programs are asked for, in what order and with what input. A test scripts answers under the tool
 * paths, calls install, remove or fault, and then reads the recorded calls. The expected orders
 * rely on a program without a scripted answer counting as a success with empty output. The runner
 * keeps no rules between calls: loading a ruleset does not change what a later save shows.
 */
#include "filter/linux/IptablesRuleset.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "tests/filter/FakeCommandRunner.h"

namespace kestrand {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

const IptablesTools tools{"/sbin/r4", "/sbin/s4", "/sbin/r6", "/sbin/s6"};
// The result of fromMask is dereferenced unchecked while the constants are set up, so this mask
// has to stay one that it accepts.
const RulesetSettings settings{7421, *FlowMarks::fromMask(0x0f000000)};

// Holds both a chain and an OUTPUT rule that jumps to it. iptables refuses to delete a chain that
// is still jumped to, so a removal has to deal with the rule as well.
constexpr const char* leftOver =
    "*mangle\n:KESTRAND-QUEUE - [0:0]\n-A OUTPUT -m comment --comment kestrand -j KESTRAND-QUEUE\nCOMMIT\n";

std::vector<std::string> programs(const test::FakeCommandRunner& runner) {
    std::vector<std::string> out;
    for (const auto& call : runner.calls) out.push_back(call.arguments.at(0));
    return out;
}

CommandRunner::Result result(int status, std::string output = {}, std::string error = {}) {
    CommandRunner::Result r;
    r.status = status;
    r.output = std::move(output);
    r.error = std::move(error);
    return r;
}

TEST(IptablesRuleset, InstallRemovesWhatAnEarlierRunLeftThenLoadsBothFamilies) {
    test::FakeCommandRunner runner;
    // Only the IPv4 save shows remains, so call 1 is the removing restore and the IPv6 look at
    // call 2 leads to none. Both looks come before the two loads at calls 3 and 4.
    runner.answers["/sbin/s4"] = result(0, leftOver);
    IptablesRuleset ruleset(runner, tools, settings, true);
    EXPECT_FALSE(ruleset.install());
    EXPECT_THAT(programs(runner), ElementsAre("/sbin/s4", "/sbin/r4", "/sbin/s6", "/sbin/r4", "/sbin/r6"));
    EXPECT_THAT(runner.calls[1].input, HasSubstr("-X KESTRAND-QUEUE"));
    EXPECT_THAT(runner.calls[3].arguments, ElementsAre("/sbin/r4", "-w", "5", "--noflush"));
    EXPECT_EQ(runner.calls[3].input, RulesetScript::install(IpFamily::v4, settings));
    EXPECT_EQ(runner.calls[4].input, RulesetScript::install(IpFamily::v6, settings));
}

TEST(IptablesRuleset, WithoutIpv6OnlyTheIpv4ToolsRun) {
    test::FakeCommandRunner runner;
    IptablesRuleset ruleset(runner, tools, settings, false);
    EXPECT_FALSE(ruleset.install());
    EXPECT_FALSE(ruleset.remove());
    // The first two calls are the install; remove then finds an empty table and has nothing to
    // restore.
    EXPECT_THAT(programs(runner), ElementsAre("/sbin/s4", "/sbin/r4", "/sbin/s4"));
}

TEST(IptablesRuleset, AFailedFamilyTakesTheOtherBackAndSaysWhy) {
    test::FakeCommandRunner runner;
    // The line break that ends the tool's output must not reach the error text.
    runner.answers["/sbin/r6"] = result(2, "", "ip6tables-restore: line 5 failed\n");
    IptablesRuleset ruleset(runner, tools, settings, true);
    auto error = ruleset.install();
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, "The filter cannot load its IPv6 rules: /sbin/r6 ends with status 2: ip6tables-restore: line 5 failed");
    // After the failure the rules are looked for again and removed.
    EXPECT_THAT(programs(runner), ElementsAre("/sbin/s4", "/sbin/s6", "/sbin/r4", "/sbin/r6", "/sbin/s4", "/sbin/s6"));
}

TEST(IptablesRuleset, RemoveReportsATableThatCannotBeRead) {
    test::FakeCommandRunner runner;
    // A negative status means the program did not run at all, which the message words as "fails"
    // instead of "ends with status".
    runner.answers["/sbin/s4"] = result(-1, "", "Cannot run /sbin/s4: No such file or directory");
    runner.answers["/sbin/s6"] = result(0, leftOver);
    IptablesRuleset ruleset(runner, tools, settings, true);
    auto error = ruleset.remove();
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, "The filter cannot remove its IPv4 rules: /sbin/s4 fails: Cannot run /sbin/s4: No such file or directory");
    // The other family is still cleaned.
    EXPECT_THAT(programs(runner), ElementsAre("/sbin/s4", "/sbin/s6", "/sbin/r6"));
}

TEST(IptablesRuleset, FaultLooksAtEachFamilysRules) {
    test::FakeCommandRunner runner;
    IptablesRuleset ruleset(runner, tools, settings, true);
    // A ruleset as iptables-save shows it right after our install.
    std::string installed;
    for (auto family : {IpFamily::v4, IpFamily::v6}) {
        std::string text;
        std::istringstream lines(RulesetScript::install(family, settings));
        for (std::string line; std::getline(lines, line);) {
            // Saved tables list rules as appended, without a position. For example "-I OUTPUT 1 -j
            // X" becomes "-A OUTPUT" plus " -j X": the chain name is cut from offset 3, and the
            // rest starts at the space after the 1.
            if (line.starts_with("-I ")) line = "-A " + line.substr(3, line.find(' ', 3) - 3) + line.substr(line.find(" 1 ") + 2);
            text += line + "\n";
        }
        runner.answers[family == IpFamily::v4 ? "/sbin/s4" : "/sbin/s6"] = result(0, text);
    }
    EXPECT_EQ(ruleset.fault(), std::nullopt);
    runner.answers["/sbin/s6"] = result(0, "*mangle\n:OUTPUT ACCEPT [0:0]\nCOMMIT\n");
    EXPECT_EQ(ruleset.fault(), "the filter table has no chain KESTRAND-REJECT (IPv6)");
    // The IPv6 answer is still the faulty one, so this also shows that the IPv4 fault is reported
    // first.
    runner.answers["/sbin/s4"] = result(4, "", "iptables-save: lock busy\n");
    EXPECT_EQ(ruleset.fault(), "/sbin/s4 ends with status 4: iptables-save: lock busy");
}

TEST(IptablesTools, NamesEachBackendsTools) {
    EXPECT_EQ(IptablesTools::backendNamed("legacy"), IptablesTools::Backend::legacy);
    EXPECT_EQ(IptablesTools::backendNamed("nft"), IptablesTools::Backend::nft);
    EXPECT_EQ(IptablesTools::backendNamed("system"), IptablesTools::Backend::system);
    EXPECT_FALSE(IptablesTools::backendNamed("nftables"));
    auto legacy = IptablesTools::forBackend(IptablesTools::Backend::legacy);
    EXPECT_THAT(legacy.restore6, testing::EndsWith("/ip6tables-legacy-restore"));
    EXPECT_THAT(legacy.save4, testing::StartsWith("/"));
}

}  // namespace
}  // namespace kestrand
