/*
 * Checks how command-line arguments become the filter's options: the defaults of an empty list, a
 * list that sets each option the tests know, and the sentence that refuses a wrong argument. The
 * parser returns either the options or an error text, so a test asks which one it holds before
 * taking it out. Wrong arguments are rows of a table run through one parameterised test, so a new
 * refusal needs only a new row.
 */
#include "filter/linux/FilterOptions.h"

#include <gtest/gtest.h>

#include <ostream>

#include <string>
#include <vector>

namespace kestrand {
namespace {

// Takes the list by value, so that a test can write a braced list straight into the call.
std::variant<FilterOptions, std::string> parse(std::vector<std::string> arguments) {
    return FilterOptions::parse(arguments);
}

TEST(FilterOptions, DefaultsServeTheInstalledProgram) {
    auto parsed = parse({});
    ASSERT_TRUE(std::holds_alternative<FilterOptions>(parsed));
    const auto& options = std::get<FilterOptions>(parsed);
    EXPECT_EQ(options.queueNumber, FilterOptions::defaultQueueNumber);
    EXPECT_EQ(options.replyLogGroup, RulesetSettings::defaultReplyLogGroup);
    EXPECT_EQ(options.marks.mask(), FlowMarks::defaultMask);
    // These three stay empty when they are not given, so the code that uses the options can tell a
    // missing value from one that was set.
    EXPECT_FALSE(options.stateDirectory);
    EXPECT_FALSE(options.socketPath);
    EXPECT_FALSE(options.peerRequirement);
    EXPECT_EQ(options.backend, IptablesTools::Backend::system);
    EXPECT_TRUE(options.installRuleset);
    EXPECT_FALSE(options.logToStderr);
}

// Mixes "--name value" with "--name=value" in one list, so a value read from the wrong argument
// would upset those after it. The numbers all differ, such as 12 for the queue and 33 for the
// reply log group, so swapped fields would show.
TEST(FilterOptions, ReadsEveryOptionInBothForms) {
    auto parsed = parse({"--queue", "12", "--mark-mask=0x700", "--state-dir", "/tmp/state", "--socket=/tmp/f.socket",
                         "--prefix", "/opt/k", "--peer-requirement", "uid:0", "--iptables=legacy", "--no-ruleset", "--log-stderr",
                         "--idle-flow-seconds", "3", "--held-bytes-limit=262144",
                         "--tracked-flows", "64", "--connection-names=128", "--reply-log-group", "33"});
    // The message is evaluated only if the assertion fails, and then the variant does hold the
    // text, so this std::get does not throw.
    ASSERT_TRUE(std::holds_alternative<FilterOptions>(parsed)) << std::get<std::string>(parsed);
    const auto& options = std::get<FilterOptions>(parsed);
    EXPECT_EQ(options.queueNumber, 12);
    EXPECT_EQ(options.replyLogGroup, 33);
    // 0x700 has three bits set; 0x30, with two, is among the refused masks below.
    EXPECT_EQ(options.marks.mask(), 0x700u);
    EXPECT_EQ(options.stateDirectory, std::filesystem::path("/tmp/state"));
    EXPECT_EQ(options.socketPath, "/tmp/f.socket");
    EXPECT_EQ(options.installPrefix, std::filesystem::path("/opt/k"));
    EXPECT_EQ(options.peerRequirement, ipc::PeerRequirement::uid(0));
    EXPECT_EQ(options.backend, IptablesTools::Backend::legacy);
    EXPECT_FALSE(options.installRuleset);
    EXPECT_TRUE(options.logToStderr);
    EXPECT_EQ(options.idleFlowSeconds, 3u);
    EXPECT_EQ(options.heldBytesTotal, 262144u);
    EXPECT_EQ(options.trackedFlows, 64u);
    EXPECT_EQ(options.connectionNames, 128u);
}

struct WrongCase {
    std::vector<std::string> arguments;
    // The start of the expected refusal; a row may stop before wording that is not its concern.
    std::string message;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const WrongCase& c, std::ostream* os) { *os << c.message; }

class WrongArguments : public testing::TestWithParam<WrongCase> {};

TEST_P(WrongArguments, AreRefusedWithAReason) {
    auto parsed = parse(GetParam().arguments);
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed));
    // rfind() with position 0 can match only at the beginning, so a result of 0 means "starts
    // with".
    EXPECT_EQ(std::get<std::string>(parsed).rfind(GetParam().message, 0), 0u) << std::get<std::string>(parsed);
}

// 65536 is one above the largest queue number and -1 one below the smallest. "2s" and "1M" show
// that the whole value has to be a number, without a unit, and a lone "--queue" that the list may
// not end where a value is due.
INSTANTIATE_TEST_SUITE_P(
    FilterOptions, WrongArguments,
    testing::Values(WrongCase{{"--queue", "65536"}, "The queue number \"65536\" is not a number from 0 to 65535."},
                    WrongCase{{"--queue", "-1"}, "The queue number \"-1\""},
                    WrongCase{{"--queue"}, "The option \"--queue\" needs a value."},
                    WrongCase{{"--reply-log-group", "70000"}, "The reply log group \"70000\" is not a number"},
                    WrongCase{{"--mark-mask", "0x30"}, "The mark mask \"0x30\" is not a number with at least three"},
                    WrongCase{{"--state-dir", "relative/dir"}, "The state folder \"relative/dir\" is not an absolute"},
                    WrongCase{{"--socket", "f.socket"}, "The socket path \"f.socket\" is not an absolute path."},
                    WrongCase{{"--peer-requirement", "root"}, "The peer requirement \"root\" cannot be used:"},
                    WrongCase{{"--iptables", "nftables"}, "The iptables backend \"nftables\" is none of"},
                    WrongCase{{"--idle-flow-seconds", "0"}, "The idle time \"0\" is not a number of seconds"},
                    WrongCase{{"--idle-flow-seconds", "2s"}, "The idle time \"2s\""},
                    WrongCase{{"--held-bytes-limit", "1000"}, "The held-bytes bound \"1000\" is not a number"},
                    WrongCase{{"--held-bytes-limit", "1M"}, "The held-bytes bound \"1M\""},
                    WrongCase{{"--tracked-flows", "0"}, "The tracked-flow bound \"0\" is not a number from 1"},
                    WrongCase{{"--connection-names", "lots"}, "The connection-name bound \"lots\""},
                    WrongCase{{"--verbose"}, "The option \"--verbose\" is unknown."}));

}  // namespace
}  // namespace kestrand
