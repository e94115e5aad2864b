#include "filter/linux/RulesetScript.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <sstream>
#include <string_view>
#include <vector>

namespace kestrand {
namespace {

using testing::HasSubstr;
using testing::Not;

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

const RulesetSettings settings{7421, *FlowMarks::fromMask(0x0f000000), 7422};
// The sign on a packet whose connection the server has answered: a bit of
// our mask that no decision uses.
const std::string answeredSign =
    "-m conntrack --ctstatus SEEN_REPLY -m comment --comment kestrand -j MARK --set-xmark 0x04000000/0x0f000000";
// The "untracked" sign on a segment of a connection never set up.
const std::string notSetUpSign =
    "-m conntrack ! --ctstatus ASSURED -m comment --comment kestrand -j MARK --set-xmark 0x06000000/0x0f000000";

TEST(RulesetScript, InstallQueuesUndecidedOutboundFlowsExceptDns) {
    auto script = RulesetScript::install(IpFamily::v4, settings);
    auto all = lines(script);
    // Order matters: what must skip the queue comes before the queue.
    std::vector<std::string> queueChain;
    for (const auto& line : all)
        if (line.starts_with("-A KESTRAND-QUEUE")) queueChain.push_back(line);
    ASSERT_EQ(queueChain.size(), 31u);
    // The answers of a watched connection's server that this machine
    // forwards are copied (KESTRAND-REPLY), then the reply direction returns.
    EXPECT_EQ(queueChain[0], "-A KESTRAND-QUEUE -p tcp -m conntrack --ctdir REPLY -m connmark --mark "
                             "0x05000000/0x0f000000 -m comment --comment kestrand -j KESTRAND-REPLY");
    queueChain.erase(queueChain.begin());
    EXPECT_THAT(queueChain[0], HasSubstr("--ctdir REPLY"));
    EXPECT_THAT(queueChain[0], HasSubstr("-j RETURN"));
    // A program's own mark never passes for a decision.
    EXPECT_THAT(queueChain[1], HasSubstr("-j MARK --set-xmark 0x0/0x0f000000"));
    // A packet without a connection (invalid or not tracked) is signed as
    // such: it never decides a flow.
    EXPECT_EQ(queueChain[2], "-A KESTRAND-QUEUE -m conntrack --ctstate INVALID,UNTRACKED -m comment --comment "
                             "kestrand -j MARK --set-xmark 0x06000000/0x0f000000");
    // DNS skips the queue, except a query that may ask for HTTPS records.
    EXPECT_THAT(queueChain[3], HasSubstr("-p udp -m udp --dport 53 -m string --algo bm --from 40 "
                                         "--hex-string \"|00410001|\""));
    EXPECT_THAT(queueChain[3], HasSubstr("-j NFQUEUE --queue-num 7421 --queue-bypass"));
    // Over TCP it goes with the sign whether the server has answered.
    EXPECT_THAT(queueChain[4], HasSubstr("-p tcp -m tcp --dport 53 -m string"));
    EXPECT_THAT(queueChain[4], HasSubstr(answeredSign));
    EXPECT_THAT(queueChain[5], HasSubstr("-p tcp -m tcp --dport 53 -m string"));
    EXPECT_THAT(queueChain[5], HasSubstr("-j NFQUEUE"));
    EXPECT_THAT(queueChain[6], HasSubstr("-p tcp -m tcp --dport 53"));
    EXPECT_THAT(queueChain[6], HasSubstr("-j RETURN"));
    EXPECT_THAT(queueChain[7], HasSubstr("-p udp -m udp --dport 53"));
    EXPECT_THAT(queueChain[7], HasSubstr("-j RETURN"));
    // A new connection over the address pair of a reset one starts undecided.
    EXPECT_THAT(queueChain[8], HasSubstr("-p tcp -m tcp --syn"));
    EXPECT_THAT(queueChain[8], HasSubstr("-j CONNMARK --set-xmark 0x0/0x0f000000"));
    // Decided connections skip the queue: a decision bit and no sign. A
    // connection watching its server's answer (the sign with "allowed") and
    // one the settling flip found new (the sign alone) are queued.
    EXPECT_EQ(queueChain[9], "-A KESTRAND-QUEUE -m connmark ! --mark 0x0/0x03000000 -m connmark --mark "
                             "0x0/0x04000000 -m comment --comment kestrand -j RETURN");
    // A SYN that connection tracking takes for one of an established
    // connection (it ignores it) starts nothing: the sign that the server
    // has answered, which no other SYN carries, right before every SYN is
    // queued.
    EXPECT_EQ(queueChain[10], "-A KESTRAND-QUEUE -p tcp -m tcp --syn -m conntrack --ctstate ESTABLISHED -m comment "
                              "--comment kestrand -j MARK --set-xmark 0x04000000/0x0f000000");
    // Every SYN of an undecided connection is queued, with or without data,
    // options or extension headers: the filter tells a new connection from
    // an old one over the same pair by it, in the order of the pair's
    // other packets.
    EXPECT_EQ(queueChain[11], "-A KESTRAND-QUEUE -p tcp -m tcp --syn -m comment --comment kestrand "
                              "-j NFQUEUE --queue-num 7421 --queue-bypass");
    // Urgent data, with or without bytes of its own, with the sign whether
    // the server has answered.
    EXPECT_EQ(queueChain[12], "-A KESTRAND-QUEUE -p tcp -m tcp --tcp-flags URG URG " + answeredSign);
    EXPECT_EQ(queueChain[13], "-A KESTRAND-QUEUE -p tcp -m tcp --tcp-flags URG URG " + notSetUpSign);
    EXPECT_EQ(queueChain[14], "-A KESTRAND-QUEUE -p tcp -m tcp --tcp-flags URG URG -m comment --comment kestrand "
                              "-j NFQUEUE --queue-num 7421 --queue-bypass");
    // Other segments without data, for each TCP header length: no options
    // (5 words, 40 bytes in all) up to 15 words.
    EXPECT_THAT(queueChain[15], HasSubstr(R"(-p tcp -m u32 --u32 "0>>24=0x45&&0&0xffff=40&&32>>28=5")"));
    EXPECT_THAT(queueChain[18], HasSubstr(R"(--u32 "0>>24=0x45&&0&0xffff=52&&32>>28=8")"));
    EXPECT_THAT(queueChain[25], HasSubstr(R"(--u32 "0>>24=0x45&&0&0xffff=80&&32>>28=15")"));
    for (std::size_t i = 15; i < 26; ++i) EXPECT_THAT(queueChain[i], HasSubstr("-j RETURN"));
    // The sign on TCP right before the queue, which alone reads it.
    EXPECT_EQ(queueChain[26], "-A KESTRAND-QUEUE -p tcp " + answeredSign);
    // A segment of a connection that connection tracking never saw set up
    // never decides a flow.
    EXPECT_EQ(queueChain[27], "-A KESTRAND-QUEUE -p tcp " + notSetUpSign);
    for (std::size_t i = 28; i < 30; ++i)
        EXPECT_THAT(queueChain[i], HasSubstr("-j NFQUEUE --queue-num 7421 --queue-bypass"));
    // Nothing copies a packet to a log on the way out: the queue is the one
    // way in.
    for (const auto& line : queueChain) EXPECT_THAT(line, Not(HasSubstr("NFLOG"))) << line;
    for (std::size_t i = 0; i < queueChain.size(); ++i) {
        if (queueChain[i].find("SEEN_REPLY") == std::string::npos ||
            queueChain[i].find("-j MARK") == std::string::npos)
            continue;
        auto next = i + 1;
        if (next < queueChain.size() && queueChain[next].find("ASSURED") != std::string::npos) ++next;
        ASSERT_LT(next, queueChain.size());
        EXPECT_THAT(queueChain[next], HasSubstr("-j NFQUEUE")) << queueChain[i];
    }
    for (const char* hook : {"OUTPUT", "FORWARD"}) {
        EXPECT_THAT(script, HasSubstr(std::string("-I ") + hook + " 1 -m comment --comment kestrand -j KESTRAND-QUEUE"));
        EXPECT_THAT(script, HasSubstr(std::string("-I ") + hook + " 1 -m comment --comment kestrand -j KESTRAND-REJECT"));
    }
    EXPECT_THAT(script, HasSubstr("-I POSTROUTING 1 -m comment --comment kestrand -j KESTRAND-SAVE"));
    EXPECT_THAT(script, HasSubstr("-j CONNMARK --save-mark --nfmask 0x0f000000 --ctmask 0x0f000000"));
}

TEST(RulesetScript, Ipv6LooksForDataAndDnsPastItsLongerHeader) {
    auto script = RulesetScript::install(IpFamily::v6, settings);
    // Payload length 20 (a TCP header of 5 words) and next header TCP.
    EXPECT_THAT(script, HasSubstr(R"(--u32 "4>>8=0x1406&&52>>28=5")"));
    EXPECT_THAT(script, HasSubstr(R"(--u32 "4>>8=0x3c06&&52>>28=15")"));
    EXPECT_THAT(script, HasSubstr("--from 60 --hex-string"));
    EXPECT_THAT(script, HasSubstr("--reject-with icmp6-port-unreachable"));
}

// iptables-save's text for a ruleset as install() leaves it: the rules
// in the kernel's spelling, with others' rules around ours.
std::string savedAsInstalled(IpFamily family) {
    std::string out;
    std::string table;
    std::vector<std::string> inserted;
    auto flushInserted = [&] {
        for (auto it = inserted.rbegin(); it != inserted.rend(); ++it) out += *it + "\n";
        inserted.clear();
    };
    for (const auto& line : lines(RulesetScript::install(family, settings))) {
        if (line.starts_with("*")) {
            out += line + "\n:PREROUTING ACCEPT [0:0]\n:INPUT ACCEPT [0:0]\n:OUTPUT ACCEPT [0:0]\n:FORWARD ACCEPT [0:0]\n:POSTROUTING ACCEPT [0:0]\n";
        } else if (line.starts_with("-I ")) {
            auto tokens = line.substr(3);
            auto chain = tokens.substr(0, tokens.find(' '));
            inserted.push_back("-A " + chain + tokens.substr(tokens.find(' ') + 2));
        } else if (line == "COMMIT") {
            flushInserted();
            out += "-A OUTPUT -p tcp -j ACCEPT\n-A FORWARD -i docker0 -j ACCEPT\nCOMMIT\n";
        } else {
            out += line + "\n";
        }
    }
    return out;
}

TEST(RulesetScript, FaultIsNothingWhileTheRulesAreAsInstalled) {
    for (auto family : {IpFamily::v4, IpFamily::v6})
        EXPECT_EQ(RulesetScript::fault(savedAsInstalled(family), family, settings), std::nullopt);
}

struct FaultCase {
    const char* what;
    std::function<std::string(std::string)> change;
    std::string fault;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.what; }

std::string withoutLinesContaining(std::string text, const std::string& part, int count = 1000) {
    std::string out;
    for (const auto& line : lines(text)) {
        if (count > 0 && line.find(part) != std::string::npos) {
            --count;
            continue;
        }
        out += line + "\n";
    }
    return out;
}

class RulesetFaults : public testing::TestWithParam<FaultCase> {};

TEST_P(RulesetFaults, AreFound) {
    const auto& c = GetParam();
    auto saved = c.change(savedAsInstalled(IpFamily::v4));
    EXPECT_EQ(RulesetScript::fault(saved, IpFamily::v4, settings), c.fault);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RulesetFaults,
    testing::Values(
        FaultCase{"queue chain flushed", [](std::string s) { return withoutLinesContaining(s, "-A KESTRAND-QUEUE"); },
                  "the chain KESTRAND-QUEUE of the mangle table holds 0 rules instead of 31"},
        FaultCase{"one queue rule deleted",
                  [](std::string s) { return withoutLinesContaining(s, "-A KESTRAND-QUEUE -p udp", 1); },
                  "the chain KESTRAND-QUEUE of the mangle table holds 30 rules instead of 31"},
        FaultCase{"the SYN rule deleted",
                  [](std::string s) { return withoutLinesContaining(s, "-p tcp -m tcp --syn -m comment", 1); },
                  "the chain KESTRAND-QUEUE of the mangle table holds 30 rules instead of 31"},
        FaultCase{"everything ours gone (a firewall reload)",
                  [](std::string s) { return withoutLinesContaining(s, "KESTRAND"); },
                  "the filter table has no chain KESTRAND-REJECT"},
        FaultCase{"the jump from FORWARD deleted",
                  [](std::string s) { return withoutLinesContaining(s, "-A FORWARD -m comment --comment kestrand -j KESTRAND-QUEUE"); },
                  "the FORWARD chain of the mangle table does not begin with the jump to KESTRAND-QUEUE"},
        FaultCase{"the reply chain flushed",
                  [](std::string s) { return withoutLinesContaining(s, "-A KESTRAND-REPLY"); },
                  "the chain KESTRAND-REPLY of the mangle table holds 0 rules instead of 1"},
        FaultCase{"the jump from INPUT deleted",
                  [](std::string s) { return withoutLinesContaining(s, "-A INPUT -p tcp"); },
                  "the INPUT chain of the mangle table does not begin with the jump to KESTRAND-REPLY"},
        FaultCase{"the reverse-path check deleted",
                  [](std::string s) { return withoutLinesContaining(s, "-m rpfilter"); },
                  "the chain KESTRAND-ANSWER of the mangle table holds 1 rules instead of 2"},
        FaultCase{"the jump from PREROUTING deleted",
                  [](std::string s) { return withoutLinesContaining(s, "-A PREROUTING"); },
                  "the PREROUTING chain of the mangle table does not begin with the jump to KESTRAND-ANSWER"},
        FaultCase{"another rule put before our jump",
                  [](std::string s) {
                      auto at = s.find("-A OUTPUT -m comment --comment kestrand -j KESTRAND-REJECT");
                      return s.insert(at, "-A OUTPUT -j ACCEPT\n");
                  },
                  "the OUTPUT chain of the filter table does not begin with the jump to KESTRAND-REJECT"},
        FaultCase{"an untagged jump in our place",
                  [](std::string s) {
                      const std::string ours = "-A POSTROUTING -m comment --comment kestrand -j KESTRAND-SAVE";
                      return s.replace(s.find(ours), ours.size(), "-A POSTROUTING -j KESTRAND-SAVE");
                  },
                  "the POSTROUTING chain of the mangle table does not begin with the jump to KESTRAND-SAVE"}));

// The server's answers on a watched connection reach the filter as
// copies: every segment of the reply direction, data or not, but only one
// that came in through the interface its source address is routed
// through (the reverse-path check before routing leaves its sign, set
// after our bits were cleared); the copy is taken after routing, in INPUT
// and in FORWARD (through KESTRAND-QUEUE), and the packet goes on (NFLOG
// never holds it).
TEST(RulesetScript, AWatchedConnectionsServerAnswerOnItsRouteIsCopiedToTheReplyGroup) {
    for (auto family : {IpFamily::v4, IpFamily::v6}) {
        RulesetSettings watched = settings;
        watched.replyLogGroup = 7433;
        auto script = RulesetScript::install(family, watched);
        std::vector<std::string> replyChain, answerChain;
        for (const auto& line : lines(script)) {
            if (line.starts_with("-A KESTRAND-REPLY")) replyChain.push_back(line);
            if (line.starts_with("-A KESTRAND-ANSWER")) answerChain.push_back(line);
        }
        ASSERT_EQ(answerChain.size(), 2u);
        EXPECT_EQ(answerChain[0], "-A KESTRAND-ANSWER -m comment --comment kestrand -j MARK --set-xmark "
                                  "0x0/0x0f000000");
        EXPECT_EQ(answerChain[1], "-A KESTRAND-ANSWER -m rpfilter -m comment --comment kestrand -j MARK "
                                  "--set-xmark 0x04000000/0x0f000000");
        EXPECT_THAT(script, HasSubstr("-I PREROUTING 1 -p tcp -m conntrack --ctdir REPLY -m connmark --mark "
                                      "0x05000000/0x0f000000 -m comment --comment kestrand -j KESTRAND-ANSWER"));
        ASSERT_EQ(replyChain.size(), 1u);
        EXPECT_EQ(replyChain[0], "-A KESTRAND-REPLY -m conntrack --ctdir REPLY -m mark --mark 0x04000000/0x0f000000 "
                                 "-m comment --comment kestrand -j NFLOG --nflog-group 7433 --nflog-size 256");
        EXPECT_THAT(script, HasSubstr("-I INPUT 1 -p tcp -m connmark --mark 0x05000000/0x0f000000 "
                                      "-m comment --comment kestrand -j KESTRAND-REPLY"));
        EXPECT_THAT(script, HasSubstr(":KESTRAND-REPLY - [0:0]"));
        EXPECT_THAT(script, HasSubstr(":KESTRAND-ANSWER - [0:0]"));
        // The sign is set before the copy is looked for, in that order.
        EXPECT_LT(script.find("-A KESTRAND-ANSWER -m rpfilter"), script.find("-A KESTRAND-REPLY"));
    }
}

TEST(RulesetScript, EveryRuleIsTaggedAndEveryTableCommitted) {
    for (auto family : {IpFamily::v4, IpFamily::v6}) {
        auto all = lines(RulesetScript::install(family, settings));
        int tables = 0, commits = 0;
        for (const auto& line : all) {
            if (line.starts_with("*")) ++tables;
            if (line == "COMMIT") ++commits;
            if (line.starts_with("-A ") || line.starts_with("-I ")) {
                EXPECT_THAT(line, HasSubstr("--comment kestrand"));
            }
        }
        EXPECT_EQ(tables, 2);
        EXPECT_EQ(commits, 2);
    }
}

TEST(RulesetScript, DroppedConnectionsAreRejectedInTheirOriginalDirection) {
    auto v4 = RulesetScript::install(IpFamily::v4, settings);
    auto v6 = RulesetScript::install(IpFamily::v6, settings);
    // "Dropped" under the decision bits alone: with the sign that a
    // settling flip adds, still rejected.
    const std::string dropped = "-m conntrack --ctdir ORIGINAL -m connmark --mark 0x02000000/0x03000000";
    EXPECT_THAT(v4, HasSubstr("-p tcp " + dropped));
    EXPECT_THAT(v4, HasSubstr("-j REJECT --reject-with tcp-reset"));
    EXPECT_THAT(v4, HasSubstr("-j REJECT --reject-with icmp-port-unreachable"));
    EXPECT_THAT(v6, HasSubstr("-j REJECT --reject-with icmp6-port-unreachable"));
    EXPECT_THAT(v6, Not(HasSubstr("icmp-port-unreachable")));
    // The dropped mark goes to the connection before the packet is rejected.
    EXPECT_LT(v4.find("-m mark --mark 0x02000000/0x0f000000 -m comment --comment kestrand -j CONNMARK --save-mark"),
              v4.find("-p tcp " + dropped));
}

TEST(RulesetScript, ARefusedDnsQueryIsRejectedAloneAndResetsReachTheServer) {
    for (auto family : {IpFamily::v4, IpFamily::v6}) {
        std::vector<std::string> rejectChain;
        for (const auto& line : lines(RulesetScript::install(family, settings)))
            if (line.starts_with("-A KESTRAND-REJECT")) rejectChain.push_back(line);
        const std::string unreachable = family == IpFamily::v4 ? "icmp-port-unreachable" : "icmp6-port-unreachable";
        ASSERT_EQ(rejectChain.size(), 10u);
        // The query alone, by its own mark and on any port (a local proxy's
        // after address translation), before anything could reach the
        // connection that carries the resolver's other queries.
        EXPECT_EQ(rejectChain[0], "-A KESTRAND-REJECT -p udp -m mark --mark 0x03000000/0x0f000000 "
                                  "-m comment --comment kestrand -j REJECT --reject-with " + unreachable);
        EXPECT_EQ(rejectChain[1], "-A KESTRAND-REJECT -p tcp -m mark --mark 0x03000000/0x0f000000 "
                                  "-m comment --comment kestrand -j REJECT --reject-with tcp-reset");
        EXPECT_EQ(rejectChain[2], "-A KESTRAND-REJECT -m mark --mark 0x02000000/0x0f000000 -m comment --comment "
                                  "kestrand -j CONNMARK --save-mark --nfmask 0x0f000000 --ctmask 0x0f000000");
        // Resets of a dropped connection go on: the filter's own closes the
        // server's end.
        EXPECT_EQ(rejectChain[3], "-A KESTRAND-REJECT -p tcp -m tcp --tcp-flags RST RST -m comment --comment kestrand "
                                  "-j RETURN");
        // A packet judged dropped is rejected by its own mark, also when it
        // has no connection (invalid to connection tracking) to carry one.
        EXPECT_EQ(rejectChain[4], "-A KESTRAND-REJECT -p tcp -m mark --mark 0x02000000/0x0f000000 "
                                  "-m comment --comment kestrand -j REJECT --reject-with tcp-reset");
        EXPECT_EQ(rejectChain[5], "-A KESTRAND-REJECT -p udp -m mark --mark 0x02000000/0x0f000000 "
                                  "-m comment --comment kestrand -j REJECT --reject-with " + unreachable);
        EXPECT_EQ(rejectChain[6], "-A KESTRAND-REJECT -m mark --mark 0x02000000/0x0f000000 "
                                  "-m comment --comment kestrand -j DROP");
        EXPECT_THAT(rejectChain[7], HasSubstr("-j REJECT --reject-with tcp-reset"));
        for (const auto& rule : rejectChain) EXPECT_THAT(rule, Not(HasSubstr("--dport"))) << rule;
    }
}

TEST(RulesetScript, OnlyAnAllowedOrDroppedDecisionIsSavedToTheConnection) {
    std::vector<std::string> saveChain;
    for (const auto& line : lines(RulesetScript::install(IpFamily::v4, settings)))
        if (line.starts_with("-A KESTRAND-SAVE")) saveChain.push_back(line);
    ASSERT_EQ(saveChain.size(), 2u);
    EXPECT_EQ(saveChain[0], "-A KESTRAND-SAVE -m mark --mark 0x03000000/0x0f000000 -m comment --comment kestrand "
                            "-j RETURN");
    // The sign that the server has answered, alone on a packet that passed
    // the queue unjudged, is no decision to keep.
    EXPECT_EQ(saveChain[1], "-A KESTRAND-SAVE -m mark ! --mark 0x0/0x03000000 -m comment --comment kestrand "
                            "-j CONNMARK --save-mark --nfmask 0x0f000000 --ctmask 0x0f000000");
}

// Whether a rule's matches of one kind ("-m connmark" for the
// connection's mark, "-m mark" for the packet's: "-m KIND [!] --mark V/M",
// each of them) all hold for `mark`, as the kernel tests them; nullopt when
// the rule tests no mark of that kind.
std::optional<bool> markMatches(const std::string& rule, std::string_view kind, std::uint32_t mark) {
    std::istringstream words(rule);
    std::vector<std::string> tokens;
    for (std::string word; words >> word;) tokens.push_back(word);
    std::optional<bool> all;
    for (std::size_t i = 0; i + 2 < tokens.size(); ++i) {
        if (tokens[i] != "-m" || tokens[i + 1] != kind) continue;
        std::size_t at = i + 2;
        const bool negated = tokens[at] == "!";
        if (negated) ++at;
        if (at + 1 >= tokens.size() || tokens[at] != "--mark") continue;
        const auto& value = tokens[at + 1];
        const auto slash = value.find('/');
        const auto wanted = static_cast<std::uint32_t>(std::stoul(value.substr(0, slash), nullptr, 0));
        const auto under = static_cast<std::uint32_t>(std::stoul(value.substr(slash + 1), nullptr, 0));
        all = all.value_or(true) && (((mark & under) == wanted) != negated);
    }
    return all;
}

std::optional<bool> connmarkMatches(const std::string& rule, std::uint32_t mark) {
    return markMatches(rule, "connmark", mark);
}

std::optional<bool> packetMarkMatches(const std::string& rule, std::uint32_t mark) {
    return markMatches(rule, "mark", mark);
}

// The ruleset and the code that reads connection marks (FlowMarks) tell
// the same story for every mark a connection can hold, under any mask:
// which connections skip the queue, which are rejected, and whose
// server's answers are copied.
TEST(RulesetScript, EveryConnectionMarkRuleReadsAsFlowMarksReadsIt) {
    for (std::uint32_t mask : {0x0f000000u, 0x80010100u, 0x7u}) {
        RulesetSettings masked = settings;
        masked.marks = *FlowMarks::fromMask(mask);
        const auto& marks = masked.marks;
        std::vector<std::string> skips, rejects, watches;
        for (const auto& line : lines(RulesetScript::install(IpFamily::v4, masked))) {
            if (line.find("connmark --mark") == std::string::npos && line.find("connmark ! --mark") == std::string::npos)
                continue;
            if (line.starts_with("-A KESTRAND-QUEUE") && line.ends_with("-j RETURN"))
                skips.push_back(line);
            else if (line.starts_with("-A KESTRAND-REJECT"))
                rejects.push_back(line);
            else if (line.ends_with("-j KESTRAND-REPLY") || line.ends_with("-j KESTRAND-ANSWER"))
                watches.push_back(line);
            else
                ADD_FAILURE() << "a connection-mark rule this test does not know: " << line;
        }
        ASSERT_EQ(skips.size(), 1u);
        ASSERT_EQ(rejects.size(), 3u);
        // From INPUT, from KESTRAND-QUEUE (forwarded), and the check in PREROUTING.
        ASSERT_EQ(watches.size(), 3u);
        // Every value of our bits, with others' bits around them.
        for (std::uint32_t bits = 0; bits < 8; ++bits) {
            std::uint32_t mark = ~mask;
            if (bits & 1) mark |= marks.allowedValue();
            if (bits & 2) mark |= marks.droppedValue();
            if (bits & 4) mark |= marks.answeredValue();
            EXPECT_EQ(connmarkMatches(skips[0], mark), marks.skipsQueue(mark)) << std::hex << mark;
            for (const auto& rule : rejects)
                EXPECT_EQ(connmarkMatches(rule, mark), marks.rejectsConnection(mark)) << std::hex << mark << rule;
            for (const auto& rule : watches)
                EXPECT_EQ(connmarkMatches(rule, mark), marks.watched(mark)) << std::hex << mark << rule;
        }
        // What the filter writes reads as meant: settled is decided, and
        // the flip on a dropped connection keeps it rejected.
        EXPECT_TRUE(connmarkMatches(skips[0], marks.settled(marks.watchingValue())).value());
        EXPECT_FALSE(connmarkMatches(skips[0], marks.watchingValue()).value());
        EXPECT_TRUE(connmarkMatches(rejects[0], marks.settled(marks.droppedValue())).value());
    }
}

// What the filter writes on a verdict meets the ruleset's packet-mark
// rules as meant, under any mask and whatever other programs' bits the
// packet carries: a refused query is rejected alone and never saved, a
// dropped packet is saved and rejected, an allowed one only saved, and an
// undecided one meets none of them.
TEST(RulesetScript, EveryPacketMarkRuleReadsWhatTheFilterWrites) {
    for (std::uint32_t mask : {0x0f000000u, 0x80010100u, 0x7u}) {
        RulesetSettings masked = settings;
        masked.marks = *FlowMarks::fromMask(mask);
        const auto& marks = masked.marks;
        std::vector<std::string> saves, refusals, droppedRules, copies;
        for (const auto& line : lines(RulesetScript::install(IpFamily::v4, masked))) {
            if (!packetMarkMatches(line, 0).has_value()) continue;
            if (line.starts_with("-A KESTRAND-REPLY")) {
                copies.push_back(line);
                continue;
            }
            if (line.starts_with("-A KESTRAND-SAVE") && line.ends_with("-j RETURN"))
                refusals.push_back(line);  // a refused mark is never saved
            else if (line.starts_with("-A KESTRAND-SAVE"))
                saves.push_back(line);
            else if (line.starts_with("-A KESTRAND-REJECT") && packetMarkMatches(line, marks.refusedValue()).value())
                refusals.push_back(line);
            else if (line.starts_with("-A KESTRAND-REJECT"))
                droppedRules.push_back(line);
            else
                ADD_FAILURE() << "a packet-mark rule this test does not know: " << line;
        }
        ASSERT_EQ(saves.size(), 1u);
        ASSERT_EQ(refusals.size(), 3u);
        // Saved to the connection, then rejected by the mark: TCP, UDP, the rest.
        ASSERT_EQ(droppedRules.size(), 4u);
        ASSERT_EQ(copies.size(), 1u);
        for (std::uint32_t others : {0u, ~mask, 0x12345678u & ~mask}) {
            const std::uint32_t old = others | marks.answeredValue();  // the sign on the way in
            const std::uint32_t refused = marks.refused(old), dropped = marks.dropped(old),
                                allowed = marks.allowed(old), undecided = marks.undecided(old);
            for (const auto& rule : refusals) {
                EXPECT_TRUE(packetMarkMatches(rule, refused).value()) << rule;
                for (auto other : {dropped, allowed, undecided}) EXPECT_FALSE(packetMarkMatches(rule, other).value()) << rule;
            }
            for (const auto& rule : droppedRules) {
                EXPECT_TRUE(packetMarkMatches(rule, dropped).value()) << rule;
                for (auto other : {refused, allowed, undecided}) EXPECT_FALSE(packetMarkMatches(rule, other).value()) << rule;
            }
            // A server's answer with the sign that it came on its route is
            // copied, and meets no rule that saves or rejects; with our bits
            // cleared (it did not), or with the connection's mark restored
            // over them by someone else's rule, it is not copied.
            const std::uint32_t onItsRoute = marks.answerOnItsRoute().writtenOver(others);
            EXPECT_TRUE(packetMarkMatches(copies[0], onItsRoute).value());
            EXPECT_FALSE(packetMarkMatches(copies[0], marks.undecided(others)).value());
            EXPECT_FALSE(packetMarkMatches(copies[0], marks.watching(others)).value());
            for (const auto& rule : refusals) EXPECT_FALSE(packetMarkMatches(rule, onItsRoute).value()) << rule;
            for (const auto& rule : droppedRules) EXPECT_FALSE(packetMarkMatches(rule, onItsRoute).value()) << rule;
            EXPECT_FALSE(packetMarkMatches(saves[0], onItsRoute).value());
            // The save rule after the refused one's RETURN: either decision.
            EXPECT_TRUE(packetMarkMatches(saves[0], dropped).value() && packetMarkMatches(saves[0], allowed).value())
                << saves[0];
            EXPECT_FALSE(packetMarkMatches(saves[0], undecided).value()) << saves[0];
            // What is saved reads back as the ruleset's connection rules read it.
            EXPECT_TRUE(marks.rejectsConnection(dropped));
            EXPECT_TRUE(marks.skipsQueue(allowed) && !marks.rejectsConnection(allowed));
        }
    }
}

// What iptables-save shows with our rules loaded beside somebody else's.
constexpr const char* savedWithOurs = R"(# Generated by iptables-save v1.8.9
*mangle
:PREROUTING ACCEPT [0:0]
:OUTPUT ACCEPT [10:600]
:POSTROUTING ACCEPT [10:600]
:KESTRAND-QUEUE - [0:0]
:KESTRAND-SAVE - [0:0]
:KESTRAND-REPLY - [0:0]
:OTHER - [0:0]
-A INPUT -p tcp -m connmark --mark 0x5000000/0xf000000 -m comment --comment kestrand -j KESTRAND-REPLY
-A OUTPUT -m comment --comment kestrand -j KESTRAND-QUEUE
-A OUTPUT -m comment --comment "kestrand too" -j OTHER
-A OUTPUT -j OTHER
-A POSTROUTING -m comment --comment kestrand -j KESTRAND-SAVE
-A KESTRAND-QUEUE -p tcp -m comment --comment kestrand -j NFQUEUE --queue-num 7421 --queue-bypass
-A KESTRAND-REPLY -m conntrack --ctdir REPLY -m comment --comment kestrand -j NFLOG --nflog-group 7422 --nflog-size 256
COMMIT
# Completed
*filter
:INPUT ACCEPT [0:0]
:OUTPUT ACCEPT [0:0]
:KESTRAND-REJECT - [0:0]
-A OUTPUT -m comment --comment "kestrand" -j KESTRAND-REJECT
-A INPUT -p tcp --dport 22 -j ACCEPT
COMMIT
*nat
:OUTPUT ACCEPT [0:0]
-A OUTPUT -p tcp -j REDIRECT --to-ports 8080
COMMIT
)";

TEST(RulesetScript, RemovalTakesOutOurJumpsThenOurChainsAndNothingElse) {
    auto script = RulesetScript::removal(savedWithOurs);
    EXPECT_EQ(script,
              "*mangle\n"
              "-D INPUT -p tcp -m connmark --mark 0x5000000/0xf000000 -m comment --comment kestrand "
              "-j KESTRAND-REPLY\n"
              "-D OUTPUT -m comment --comment kestrand -j KESTRAND-QUEUE\n"
              "-D POSTROUTING -m comment --comment kestrand -j KESTRAND-SAVE\n"
              "-F KESTRAND-QUEUE\n"
              "-F KESTRAND-SAVE\n"
              "-F KESTRAND-REPLY\n"
              "-X KESTRAND-QUEUE\n"
              "-X KESTRAND-SAVE\n"
              "-X KESTRAND-REPLY\n"
              "COMMIT\n"
              "*filter\n"
              "-D OUTPUT -m comment --comment \"kestrand\" -j KESTRAND-REJECT\n"
              "-F KESTRAND-REJECT\n"
              "-X KESTRAND-REJECT\n"
              "COMMIT\n");
}

TEST(RulesetScript, RemovalOfNothingOursIsEmpty) {
    EXPECT_EQ(RulesetScript::removal(""), "");
    EXPECT_EQ(RulesetScript::removal("*filter\n:INPUT ACCEPT [0:0]\n-A INPUT -j ACCEPT\nCOMMIT\n"), "");
    // Lines outside a table and a table cut off before COMMIT are ignored.
    EXPECT_EQ(RulesetScript::removal("-A OUTPUT -m comment --comment kestrand -j X\n*mangle\n:KESTRAND-QUEUE - [0:0]\n"),
              "");
}

}  // namespace
}  // namespace kestrand
