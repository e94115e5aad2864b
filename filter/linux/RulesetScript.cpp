#include "filter/linux/RulesetScript.h"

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
    const auto mask = FlowMarks::hex(settings.marks.mask());
    const auto dropped = FlowMarks::hex(settings.marks.droppedValue());
    const auto comment = fmt::format("-m comment --comment {}", tag);
    const auto queue = fmt::format("-j NFQUEUE --queue-num {} --queue-bypass", settings.queueNumber);
    const auto unreachable = family == IpFamily::v4 ? "icmp-port-unreachable" : "icmp6-port-unreachable";
    const auto droppedConnection =
        fmt::format("-m conntrack --ctdir ORIGINAL -m connmark --mark {}/{} {}", dropped, mask, comment);

    std::string out;
    out += "*mangle\n";
    out += fmt::format(":{} - [0:0]\n:{} - [0:0]\n", queueChain, saveChain);
    out += fmt::format("-A {} -m conntrack --ctdir REPLY {} -j RETURN\n", queueChain, comment);
    out += fmt::format("-A {} -p tcp -m tcp --syn {} -j CONNMARK --set-xmark 0x0/{}\n", queueChain, comment, mask);
    out += fmt::format("-A {} -m connmark ! --mark 0x0/{} {} -j RETURN\n", queueChain, mask, comment);
    out += fmt::format("-A {} -p tcp -m tcp --dport 53 {} -j RETURN\n", queueChain, comment);
    out += fmt::format("-A {} -p udp -m udp --dport 53 {} -j RETURN\n", queueChain, comment);
    out += fmt::format("-A {} -p tcp {} {}\n", queueChain, comment, queue);
    out += fmt::format("-A {} -p udp {} {}\n", queueChain, comment, queue);
    out += fmt::format("-A {} -m mark ! --mark 0x0/{} {} -j CONNMARK --save-mark --nfmask {} --ctmask {}\n",
                       saveChain, mask, comment, mask, mask);
    out += fmt::format("-I OUTPUT 1 {} -j {}\n", comment, queueChain);
    out += fmt::format("-I POSTROUTING 1 {} -j {}\n", comment, saveChain);
    out += "COMMIT\n";
    out += "*filter\n";
    out += fmt::format(":{} - [0:0]\n", rejectChain);
    out += fmt::format("-A {} -m mark --mark {}/{} {} -j CONNMARK --save-mark --nfmask {} --ctmask {}\n", rejectChain,
                       dropped, mask, comment, mask, mask);
    out += fmt::format("-A {} -p tcp {} -j REJECT --reject-with tcp-reset\n", rejectChain, droppedConnection);
    out += fmt::format("-A {} -p udp {} -j REJECT --reject-with {}\n", rejectChain, droppedConnection, unreachable);
    out += fmt::format("-A {} {} -j DROP\n", rejectChain, droppedConnection);
    out += fmt::format("-I OUTPUT 1 {} -j {}\n", comment, rejectChain);
    out += "COMMIT\n";
    return out;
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
