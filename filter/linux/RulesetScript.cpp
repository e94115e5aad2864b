#include "filter/linux/RulesetScript.h"

#include <map>
#include <sstream>
#include <vector>

#include <fmt/format.h>

namespace kestrand {

namespace {

std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && line[at] == ' ') ++at;
        std::size_t end = line.find(' ', at);
        if (end == std::string_view::npos) end = line.size();
        if (end > at) out.push_back(line.substr(at, end - at));
        at = end;
    }
    return out;
}

constexpr const char* builtinHooks[] = {"OUTPUT", "FORWARD"};

bool isOurChain(std::string_view chain) { return chain.starts_with(RulesetScript::chainPrefix); }

bool isTagged(const std::vector<std::string_view>& tokens) {
    for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
        if (tokens[i] != "--comment") continue;
        auto value = tokens[i + 1];
        if (value == RulesetScript::tag || value == fmt::format("\"{}\"", RulesetScript::tag)) return true;
    }
    return false;
}

struct TableRemoval {
    std::string name;
    std::vector<std::string> deletions;  // "-D CHAIN ..." lines
    std::vector<std::string> chains;     // our chains
    bool empty() const { return deletions.empty() && chains.empty(); }
};

void appendTable(std::string& out, const TableRemoval& table) {
    if (table.empty()) return;
    out += fmt::format("*{}\n", table.name);
    for (const auto& line : table.deletions) out += line + "\n";
    for (const auto& chain : table.chains) out += fmt::format("-F {}\n", chain);
    for (const auto& chain : table.chains) out += fmt::format("-X {}\n", chain);
    out += "COMMIT\n";
}

}  // namespace

std::string RulesetScript::install(IpFamily family, const RulesetSettings& settings) {
    const auto& marks = settings.marks;
    const auto mask = MarkPattern::hex(marks.mask());
    // Every test and write of a mark comes from FlowMarks' patterns, which
    // the filter reads marks with too.
    const auto packetMark = [](const MarkPattern& pattern) { return "-m mark " + pattern.matchText(); };
    const auto connectionMark = [](const MarkPattern& pattern) { return "-m connmark " + pattern.matchText(); };
    const auto comment = fmt::format("-m comment --comment {}", tag);
    const auto queue = fmt::format("-j NFQUEUE --queue-num {} --queue-bypass", settings.queueNumber);
    const auto unreachable = family == IpFamily::v4 ? "icmp-port-unreachable" : "icmp6-port-unreachable";
    // "Dropped" under the decision bits alone: the settling flip that
    // reaches a dropped connection adds the sign, and it stays rejected.
    const auto droppedConnection = fmt::format("-m conntrack --ctdir ORIGINAL {} {}",
                                               connectionMark(marks.droppedConnection()), comment);
    // The DNS question starts after the IP, UDP and DNS headers; the type
    // and class of an HTTPS-record query (65, IN) follow the name's end.
    const int dnsSearchFrom = family == IpFamily::v4 ? 40 : 60;
    const auto httpsQuery = fmt::format("-m string --algo bm --from {} --hex-string \"|00410001|\"", dnsSearchFrom);
    // The filter resets a server only for a connection that the kernel's
    // connection tracking has seen answered (never for a lone segment made
    // up by a host that this machine routes; one that makes up both
    // directions gets no more than it could send itself). The sign is a bit of
    // our mask that no decision uses, set on TCP packets right before they
    // go to the queue; a packet that passes the queue unjudged keeps it and
    // no decision, so nothing of it is saved to the connection.
    const auto serverAnswered = fmt::format("-m conntrack --ctstatus SEEN_REPLY {} -j MARK {}", comment,
                                            marks.answeredPacket().setText());

    std::string out;
    out += "*mangle\n";
    out += fmt::format(":{} - [0:0]\n:{} - [0:0]\n:{} - [0:0]\n:{} - [0:0]\n", queueChain, saveChain, replyChain,
                       answerChain);
    // What a watched connection's server sends through this machine to a
    // host it routes: copied (KESTRAND-REPLY) as for a local flow.
    const auto watchedAnswer = fmt::format("-p tcp -m conntrack --ctdir REPLY {} {}",
                                           connectionMark(marks.watchedConnection()), comment);
    out += fmt::format("-A {} {} -j {}\n", queueChain, watchedAnswer, replyChain);
    out += fmt::format("-A {} -m conntrack --ctdir REPLY {} -j RETURN\n", queueChain, comment);
    // A program's own packet mark never passes for a decision.
    out += fmt::format("-A {} {} -j MARK {}\n", queueChain, comment, marks.clearedPacket().setText());
    // A packet that connection tracking calls invalid (bad checksum, flags
    // no stack accepts, out of window) or does not track: its receiver
    // most likely throws it away, so the filter never lets it decide a
    // flow. Nor has it a connection whose mark could reject it.
    out += fmt::format("-A {} -m conntrack --ctstate INVALID,UNTRACKED {} -j MARK {}\n", queueChain, comment,
                       marks.untrackedPacket().setText());
    out += fmt::format("-A {} -p udp -m udp --dport 53 {} {} {}\n", queueChain, httpsQuery, comment, queue);
    out += fmt::format("-A {} -p tcp -m tcp --dport 53 {} {}\n", queueChain, httpsQuery, serverAnswered);
    out += fmt::format("-A {} -p tcp -m tcp --dport 53 {} {} {}\n", queueChain, httpsQuery, comment, queue);
    out += fmt::format("-A {} -p tcp -m tcp --dport 53 {} -j RETURN\n", queueChain, comment);
    out += fmt::format("-A {} -p udp -m udp --dport 53 {} -j RETURN\n", queueChain, comment);
    out += fmt::format("-A {} -p tcp -m tcp --syn {} -j CONNMARK {}\n", queueChain, comment,
                       marks.clearedPacket().setText());
    // Decided: a decision bit and no sign. A connection that watches its
    // server's answer, or one that the settling flip found new (the sign
    // alone), is queued as undecided.
    const auto decided = marks.decidedConnection();
    out += fmt::format("-A {} {} {} {} -j RETURN\n", queueChain, connectionMark(decided[0]),
                       connectionMark(decided[1]), comment);
    // Every SYN, with or without data, options or extension headers: where
    // a connection starts is how the filter tells a new connection from an
    // old one over the same address pair, however soon after it comes, and
    // the queue hands out a connection's packets in the order they came.
    // A SYN that connection tracking takes for one of a connection it has
    // seen answered (it ignores a SYN with another number over an
    // established connection: the server, which still holds that
    // connection, answers it with an ACK): no new connection starts there,
    // and the server goes on reading the old one. It gets the sign that
    // the server has answered, which no other SYN carries, so it starts
    // nothing in the filter either.
    out += fmt::format("-A {} -p tcp -m tcp --syn -m conntrack --ctstate ESTABLISHED {} -j MARK {}\n", queueChain,
                       comment, marks.answeredPacket().setText());
    out += fmt::format("-A {} -p tcp -m tcp --syn {} {}\n", queueChain, comment, queue);
    // Urgent data, with or without data of its own: the urgent byte the
    // flag points at is not in the stream that the server's program reads.
    const std::string urgent = "-p tcp -m tcp --tcp-flags URG URG";
    // A segment of a connection that connection tracking never saw set up
    // (not ASSURED): its entry may stand for a SYN that the server never
    // took, with the server still holding an earlier connection over the
    // pair (a reset that tracking saw went missing on the way). It gets
    // the "untracked" sign: it never decides a flow.
    const auto notSetUp = fmt::format("-m conntrack ! --ctstatus ASSURED {} -j MARK {}", comment,
                                      marks.untrackedPacket().setText());
    out += fmt::format("-A {} {} {}\n", queueChain, urgent, serverAnswered);
    out += fmt::format("-A {} {} {}\n", queueChain, urgent, notSetUp);
    out += fmt::format("-A {} {} {} {}\n", queueChain, urgent, comment, queue);
    // Other segments without data (pure ACKs) say nothing about the
    // server: they skip the queue. No data means the IP length is the IP
    // header (no options) plus the TCP header, for each TCP header length.
    for (int words = 5; words <= 15; ++words) {
        auto test = family == IpFamily::v4
                        ? fmt::format("0>>24=0x45&&0&0xffff={}&&32>>28={}", 20 + 4 * words, words)
                        : fmt::format("4>>8={:#x}&&52>>28={}", ((4 * words) << 8) | 6, words);
        out += fmt::format("-A {} -p tcp -m u32 --u32 \"{}\" {} -j RETURN\n", queueChain, test, comment);
    }
    out += fmt::format("-A {} -p tcp {}\n", queueChain, serverAnswered);
    out += fmt::format("-A {} -p tcp {}\n", queueChain, notSetUp);
    out += fmt::format("-A {} -p tcp {} {}\n", queueChain, comment, queue);
    out += fmt::format("-A {} -p udp {} {}\n", queueChain, comment, queue);
    // A refused query is rejected before it gets here; should anything let
    // it pass, its mark still stays the packet's own.
    out += fmt::format("-A {} {} {} -j RETURN\n", saveChain, packetMark(marks.refusedPacket()), comment);
    out += fmt::format("-A {} {} {} -j CONNMARK --save-mark --nfmask {} --ctmask {}\n", saveChain,
                       packetMark(marks.decidedPacket()), comment, mask, mask);
    // Local programs (OUTPUT) and the containers and virtual machines this
    // machine forwards for (FORWARD) alike.
    for (const char* hook : builtinHooks) out += fmt::format("-I {} 1 {} -j {}\n", hook, comment, queueChain);
    out += fmt::format("-I POSTROUTING 1 {} -j {}\n", comment, saveChain);
    // The answers of the server of a watched connection: a copy for the
    // filter, which settles the connection as allowed once an answer
    // acknowledges what was judged (or is a ServerHello to the hello).
    // Every segment, data or not: a pure acknowledgement is as good an
    // answer. A routed host could send a made-up answer from its own side
    // (addresses and numbers it knows): only one that came in through the
    // interface its source address is routed through is copied. The
    // reverse-path check works only before routing (PREROUTING), where
    // address translation has not been undone yet, so it leaves its sign
    // on the packet (first our bits cleared: a mark set elsewhere never
    // passes for it), and the copy is taken after routing (INPUT, and
    // FORWARD through KESTRAND-QUEUE), with the flow's own addresses.
    out += fmt::format("-A {} {} -j MARK {}\n", answerChain, comment, marks.clearedPacket().setText());
    out += fmt::format("-A {} -m rpfilter {} -j MARK {}\n", answerChain, comment,
                       marks.answerOnItsRoute().setText());
    out += fmt::format("-I PREROUTING 1 {} -j {}\n", watchedAnswer, answerChain);
    out += fmt::format("-A {} -m conntrack --ctdir REPLY {} {} -j NFLOG --nflog-group {} --nflog-size {}\n",
                       replyChain, packetMark(marks.answerOnItsRoute()), comment, settings.replyLogGroup,
                       replyCopyBytes);
    out += fmt::format("-I INPUT 1 -p tcp {} {} -j {}\n", connectionMark(marks.watchedConnection()), comment,
                       replyChain);
    out += "COMMIT\n";
    out += "*filter\n";
    out += fmt::format(":{} - [0:0]\n", rejectChain);
    // A refused DNS query: this packet alone, by its own mark and not by
    // its port (address translation may have moved it to a local proxy's),
    // and never its connection, which carries the resolver's other queries.
    const auto refusedPacket = fmt::format("{} {}", packetMark(marks.refusedPacket()), comment);
    out += fmt::format("-A {} -p udp {} -j REJECT --reject-with {}\n", rejectChain, refusedPacket, unreachable);
    out += fmt::format("-A {} -p tcp {} -j REJECT --reject-with tcp-reset\n", rejectChain, refusedPacket);
    const auto droppedPacket = fmt::format("{} {}", packetMark(marks.droppedPacket()), comment);
    out += fmt::format("-A {} {} -j CONNMARK --save-mark --nfmask {} --ctmask {}\n", rejectChain, droppedPacket, mask,
                       mask);
    // A reset carries nothing for the server to read and closes its end:
    // the filter's own reset for the server goes through, as does the
    // program's.
    out += fmt::format("-A {} -p tcp -m tcp --tcp-flags RST RST {} -j RETURN\n", rejectChain, comment);
    // The packet judged dropped by its own mark: one that connection
    // tracking calls invalid has no connection whose mark would stop it.
    out += fmt::format("-A {} -p tcp {} -j REJECT --reject-with tcp-reset\n", rejectChain, droppedPacket);
    out += fmt::format("-A {} -p udp {} -j REJECT --reject-with {}\n", rejectChain, droppedPacket, unreachable);
    out += fmt::format("-A {} {} -j DROP\n", rejectChain, droppedPacket);
    out += fmt::format("-A {} -p tcp {} -j REJECT --reject-with tcp-reset\n", rejectChain, droppedConnection);
    out += fmt::format("-A {} -p udp {} -j REJECT --reject-with {}\n", rejectChain, droppedConnection, unreachable);
    out += fmt::format("-A {} {} -j DROP\n", rejectChain, droppedConnection);
    for (const char* hook : builtinHooks) out += fmt::format("-I {} 1 {} -j {}\n", hook, comment, rejectChain);
    out += "COMMIT\n";
    return out;
}

namespace {

// What one table of a ruleset holds that matters for ours: the chains,
// how many rules each has, and the first rule of each chain.
struct TableShape {
    std::map<std::string, std::size_t, std::less<>> ruleCounts;
    std::map<std::string, std::string, std::less<>> firstRules;
};

std::map<std::string, TableShape, std::less<>> shapeOf(std::string_view text) {
    std::map<std::string, TableShape, std::less<>> tables;
    TableShape* table = nullptr;
    std::istringstream lines{std::string(text)};
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.starts_with("*")) {
            table = &tables[line.substr(1)];
        } else if (!table || line == "COMMIT") {
            continue;
        } else if (line.starts_with(":")) {
            auto tokens = words(std::string_view(line).substr(1));
            if (!tokens.empty()) table->ruleCounts.try_emplace(std::string(tokens[0]), 0);
        } else if (line.starts_with("-A ") || line.starts_with("-I ")) {
            auto tokens = words(line);
            if (tokens.size() < 2) continue;
            std::string chain(tokens[1]);
            ++table->ruleCounts[chain];
            // Our script inserts at the top; a saved ruleset lists in order.
            if (line.starts_with("-I ") || !table->firstRules.contains(chain)) table->firstRules[chain] = line;
        }
    }
    return tables;
}

std::string jumpTarget(std::string_view rule) {
    auto tokens = words(rule);
    for (std::size_t i = 0; i + 1 < tokens.size(); ++i)
        if (tokens[i] == "-j") return std::string(tokens[i + 1]);
    return {};
}

}  // namespace

std::optional<std::string> RulesetScript::fault(std::string_view saveOutput, IpFamily family,
                                                const RulesetSettings& settings) {
    auto expected = shapeOf(install(family, settings));
    auto found = shapeOf(saveOutput);
    auto foundTable = [&](const std::string& name) -> const TableShape* {
        auto table = found.find(name);
        return table == found.end() ? nullptr : &table->second;
    };
    // Our chains first: a reload that took everything is named as such.
    for (const auto& [tableName, want] : expected) {
        const auto* table = foundTable(tableName);
        for (const auto& [chain, count] : want.ruleCounts) {
            if (!isOurChain(chain)) continue;
            if (!table || !table->ruleCounts.contains(chain))
                return fmt::format("the {} table has no chain {}", tableName, chain);
            auto have = table->ruleCounts.at(chain);
            if (have != count)
                return fmt::format("the chain {} of the {} table holds {} rules instead of {}", chain, tableName, have,
                                   count);
        }
    }
    // Then the built-in chains: our jump must come first, or a rule before
    // it could let packets past.
    for (const auto& [tableName, want] : expected) {
        const auto* table = foundTable(tableName);
        for (const auto& [chain, count] : want.ruleCounts) {
            if (isOurChain(chain)) continue;
            auto target = jumpTarget(want.firstRules.at(chain));
            std::string first;
            if (table) {
                if (auto rule = table->firstRules.find(chain); rule != table->firstRules.end()) first = rule->second;
            }
            if (jumpTarget(first) != target || !isTagged(words(first)))
                return fmt::format("the {} chain of the {} table does not begin with the jump to {}", chain, tableName,
                                   target);
        }
    }
    return std::nullopt;
}

std::string RulesetScript::removal(std::string_view saveOutput) {
    std::string out;
    TableRemoval table;
    bool inTable = false;
    std::istringstream lines{std::string(saveOutput)};
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.starts_with("*")) {
            table = TableRemoval{line.substr(1), {}, {}};
            inTable = true;
        } else if (!inTable) {
            continue;
        } else if (line == "COMMIT") {
            appendTable(out, table);
            inTable = false;
        } else if (line.starts_with(":")) {
            auto tokens = words(std::string_view(line).substr(1));
            if (!tokens.empty() && isOurChain(tokens[0])) table.chains.emplace_back(tokens[0]);
        } else if (line.starts_with("-A ")) {
            auto tokens = words(line);
            if (tokens.size() > 1 && !isOurChain(tokens[1]) && isTagged(tokens))
                table.deletions.push_back("-D" + line.substr(2));
        }
    }
    return out;
}

}  // namespace kestrand
