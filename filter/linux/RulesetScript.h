#pragma once
// The filter's packet rules as input for iptables-restore --noflush (and
// ip6tables-restore): its own chains, jumped to from the built-in ones, and
// every rule tagged with the comment "kestrand", so that they can be found
// and removed again without touching anybody else's rules. Pure text.
// Every mark a rule tests or writes is one of FlowMarks' patterns, the
// ones the filter reads marks with: the rules and the filter cannot read a
// mark differently.
//
// The path of a packet that a local program sends (OUTPUT) or that this
// machine forwards for a container or virtual machine (FORWARD):
//   mangle -> KESTRAND-QUEUE: the reply direction is left alone. Our bits
//     of the packet mark are cleared, so a program's own mark never passes
//     for a decision. DNS (port 53) skips the queue, except a query that
//     may ask for HTTPS records (type 65, class IN after the name), which
//     the filter looks at. A SYN forgets an earlier decision first: a
//     connection that was reset by the filter stays in the connection table
//     for a while, and a new connection over the same address pair reuses
//     its entry and its mark. Decided connections skip the queue, and so do
//     TCP segments without data (pure ACKs), but never a SYN: every SYN
//     is queued, so that the filter sees where each connection starts, in
//     the order of its other packets. Everything else, TCP and UDP, goes
//     to the queue; --queue-bypass lets it pass
//     while no filter is bound to the queue (only then: a full queue drops,
//     and TCP sends again). A TCP packet whose connection the kernel has
//     seen answered (packets both ways) goes there with the "server
//     answered" sign in our bits: only then does the filter reset the
//     server (FlowMarks says what the sign is worth for routed hosts).
//   filter -> KESTRAND-REJECT: a DNS query the filter marked "refused" is
//     rejected on its own (UDP "port unreachable", TCP a reset), by its
//     mark whatever port address translation gave it, its connection left
//     undecided. A packet the filter marked "dropped" copies that mark to
//     its connection; resets pass (the filter's own one closes the
//     server's end); every other packet of a dropped connection in the
//     original direction is rejected, TCP with a reset and UDP with "port
//     unreachable", so the program fails at once.
//   mangle POSTROUTING -> KESTRAND-SAVE: a decision on a packet is copied to
//     its connection, so the connection's later packets skip the queue; a
//     "refused" mark never is.
//
// Decided connections are those whose mark has a decision bit and not the
// sign: a connection "watching" (FlowMarks) its server's answer is queued
// as an undecided one, and so is one whose mark is the sign alone.
//   mangle PREROUTING -> KESTRAND-ANSWER: a segment that a watched
//     connection's server sends gets our bits cleared and, when it came in
//     through the interface its source address is routed through (the
//     reverse-path check, rpfilter), the sign that it did.
//   mangle INPUT, and KESTRAND-QUEUE for what this machine forwards ->
//     KESTRAND-REPLY: such a segment with that sign is copied to the
//     filter's NFLOG group (its first bytes) and goes on at once. The
//     copy is taken after address translation, so that its addresses are
//     the flow's own.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "filter/linux/FlowKey.h"
#include "filter/linux/FlowMarks.h"

namespace kestrand {

struct RulesetSettings {
    static constexpr std::uint16_t defaultReplyLogGroup = 7422;

    std::uint16_t queueNumber = 0;
    FlowMarks marks = *FlowMarks::fromMask(FlowMarks::defaultMask);
    // The NFLOG group that gets the copies of watched servers' answers.
    std::uint16_t replyLogGroup = defaultReplyLogGroup;
};

class RulesetScript {
public:
    static constexpr std::string_view tag = "kestrand";
    static constexpr std::string_view chainPrefix = "KESTRAND-";
    static constexpr std::string_view queueChain = "KESTRAND-QUEUE";
    static constexpr std::string_view saveChain = "KESTRAND-SAVE";
    static constexpr std::string_view rejectChain = "KESTRAND-REJECT";
    static constexpr std::string_view replyChain = "KESTRAND-REPLY";
    static constexpr std::string_view answerChain = "KESTRAND-ANSWER";
    // The bytes of a server's answer copied to the filter: the IP and TCP
    // headers and the start of its first record.
    static constexpr int replyCopyBytes = 256;

    // Adds the chains and the jumps to them.
    static std::string install(IpFamily family, const RulesetSettings& settings);
    // Removes what `saveOutput` (the text of iptables-save) shows of ours:
    // the tagged rules in other chains first, then our chains. Empty when
    // nothing of ours is there.
    static std::string removal(std::string_view saveOutput);
    // What is wrong with our rules in `saveOutput` (the text of
    // iptables-save for `family`): a chain of ours missing or with another
    // number of rules than install() gives it, or a built-in chain that
    // does not begin with our jump. Nothing when all is in place.
    static std::optional<std::string> fault(std::string_view saveOutput, IpFamily family,
                                            const RulesetSettings& settings);
};

}  // namespace kestrand
