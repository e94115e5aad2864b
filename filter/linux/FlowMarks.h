#pragma once
// How a decision travels with the packets: as values under a mask of the
// packet mark. The mask is configurable so that the filter can live beside
// other users of the mark; it needs at least three bits. The lowest one
// says "allowed", the next one "dropped", and both together "refused".
// The ruleset copies "allowed" and "dropped" to the connection's mark;
// "refused" is one DNS query's alone: the ruleset rejects that packet and
// never saves its mark, so the resolver's socket goes on working. Every
// verdict writes (old & ~mask) | ours, so bits outside the mask stay as
// other programs set them.
//
// The third bit is a sign on the way into the queue, never a decision: the
// ruleset clears our bits and sets it on a TCP packet whose connection the
// kernel's connection tracking has seen packets of in both directions
// (IPS_SEEN_REPLY). Only then does the filter reset the server. For this
// machine's own connections that is an answer from the network. For one that
// this machine routes it is less: the routed host can make up both
// directions (a SYN from an address it does not own, then a SYN-ACK as if
// from the server), so the sign says no more than that conntrack saw both.
// What it does hold off is a lone made-up segment (or a SYN): no reset goes
// out for a connection that nothing ever answered. A reset sent on a faked
// sign is one the routed host could send itself: its addresses, ports and
// numbers come from the host's own packets, one reset per rejected segment.
// Every verdict clears the sign again, and a packet that passes without a
// verdict (no filter bound to the queue) keeps no decision bit, so it is
// never saved to its connection as one.
//
// A second sign, the third bit with the second, says that connection
// tracking has no connection for the packet (it calls it invalid, or it is
// not tracked): its receiver will most likely throw it away, so it may be
// rejected but never decides a flow. Such a packet has no connection to
// save a mark to, and no decision reads as it. Neither sign is ever saved
// to a connection: a connection's mark holds "allowed", "dropped" or none
// (undecided, or reopened by the filter so that its next data is judged
// again), or "watching" below.
//
// "Watching" (the sign with "allowed") is a connection's mark, never a
// packet's on the way in: a local TLS flow whose first hello was allowed
// while anything is blocked, whose server's first answer the ruleset
// copies to the filter (a retry request would make the client send a
// second hello). For the queue it is no decision: the client's next
// flight is queued and read as any undecided flow's. Once the answer is
// a real ServerHello the filter flips the sign over conntrack with an
// exclusive or (the kernel computes (old & ~0) ^ sign): watching becomes
// allowed; the none of a new connection over the same address pair (its
// SYN cleared the mark) becomes the sign alone, which reads as undecided;
// dropped becomes the sign with dropped, which the ruleset still rejects
// (it tests "dropped" under the two decision bits only).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrand {

class FlowMarks {
public:
    static constexpr std::uint32_t defaultMask = 0x0f000000;

    // Nullopt when the mask has fewer than three bits.
    static std::optional<FlowMarks> fromMask(std::uint32_t mask);
    // "0x0f000000" or a decimal number; nullopt for anything else.
    static std::optional<FlowMarks> parse(std::string_view text);

    std::uint32_t mask() const { return mask_; }
    std::uint32_t allowedValue() const { return allowed_; }
    std::uint32_t droppedValue() const { return dropped_; }
    std::uint32_t refusedValue() const { return allowed_ | dropped_; }
    std::uint32_t answeredValue() const { return answered_; }
    std::uint32_t untrackedValue() const { return answered_ | dropped_; }
    // The bits that hold a decision (not the sign).
    std::uint32_t decisionBits() const { return allowed_ | dropped_; }
    // A connection allowed while the filter watches its server's answer.
    std::uint32_t watchingValue() const { return answered_ | allowed_; }
    // What the filter exclusive-ors into a watching connection's mark to
    // settle it as allowed.
    std::uint32_t settleFlip() const { return answered_; }

    std::uint32_t allowed(std::uint32_t old) const { return (old & ~mask_) | allowed_; }
    std::uint32_t dropped(std::uint32_t old) const { return (old & ~mask_) | dropped_; }
    std::uint32_t refused(std::uint32_t old) const { return (old & ~mask_) | refusedValue(); }
    std::uint32_t watching(std::uint32_t old) const { return (old & ~mask_) | watchingValue(); }
    // A connection's mark after the settling flip, as the kernel computes it.
    std::uint32_t settled(std::uint32_t connectionMark) const { return connectionMark ^ settleFlip(); }
    // How the ruleset reads a connection's mark (RulesetScript writes its
    // rules from these values, and a test holds each rule to the reading
    // here): decided (its packets skip the queue) only when the sign is
    // clear and a decision bit is set; rejected when "dropped" is set under
    // the decision bits, sign or not.
    bool skipsQueue(std::uint32_t connectionMark) const {
        return (connectionMark & answered_) == 0 && (connectionMark & decisionBits()) != 0;
    }
    bool rejectsConnection(std::uint32_t connectionMark) const {
        return (connectionMark & decisionBits()) == dropped_;
    }
    // Whether the ruleset copies the server's answers of a connection with
    // this mark to the filter.
    bool watched(std::uint32_t connectionMark) const { return (connectionMark & mask_) == watchingValue(); }
    // Not decided yet: our bits cleared, so that a program's own mark can
    // never pass for a decision.
    std::uint32_t undecided(std::uint32_t old) const { return old & ~mask_; }

    // Whether a queued packet's mark says that connection tracking has seen
    // both directions of its connection (see above): for a connection this
    // machine routes, no proof that a real server answered.
    bool serverAnswered(std::uint32_t queuedMark) const { return (queuedMark & mask_) == answered_; }
    // Whether a queued packet's mark says that connection tracking has no
    // connection for it (see above).
    bool untracked(std::uint32_t queuedMark) const { return (queuedMark & mask_) == untrackedValue(); }

    // "0x0f000000"
    static std::string hex(std::uint32_t value);

    friend bool operator==(const FlowMarks&, const FlowMarks&) = default;

private:
    FlowMarks(std::uint32_t mask, std::uint32_t allowed, std::uint32_t dropped, std::uint32_t answered)
        : mask_(mask), allowed_(allowed), dropped_(dropped), answered_(answered) {}

    std::uint32_t mask_;
    std::uint32_t allowed_;
    std::uint32_t dropped_;
    std::uint32_t answered_;
};

}  // namespace kestrand
