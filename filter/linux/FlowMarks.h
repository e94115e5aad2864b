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
// save a mark to, and no decision reads as it. A segment of a connection
// that connection tracking never saw set up carries the same sign. A SYN
// never carries either sign but one: a SYN that connection tracking takes
// for one of an established connection (it ignores it: the server holds
// the old connection and reads on) carries the first, and starts nothing. Neither sign is ever saved
// to a connection: a connection's mark holds "allowed", "dropped" or none
// (undecided, or reopened by the filter so that its next data is judged
// again), or "watching" below.
//
// "Watching" (the sign with "allowed") is a connection's mark, never a
// packet's on the way in: a flow allowed (or, after a first TLS hello, let
// on) while anything is blocked, whose server's answers the ruleset copies
// to the filter until the server has acknowledged what was judged (a
// retry request would make the client send a second hello, and a judged
// segment lost after the filter would be sent again). For the queue it is
// no decision: the client's next segments are queued as any undecided
// flow's. Only answers that came in through the interface their source is
// routed through are copied (answerOnItsRoute). Once an answer settles it
// the filter flips the sign over conntrack with an
// exclusive or (the kernel computes (old & ~0) ^ sign): watching becomes
// allowed; the none of a new connection over the same address pair (its
// SYN cleared the mark) becomes the sign alone, which reads as undecided;
// dropped becomes the sign with dropped, which the ruleset still rejects
// (it tests "dropped" under the two decision bits only).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "filter/linux/MarkPattern.h"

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

    // A verdict's mark: `old` with our bits set to the decision.
    std::uint32_t allowed(std::uint32_t old) const { return allowedPacket().writtenOver(old); }
    std::uint32_t dropped(std::uint32_t old) const { return droppedPacket().writtenOver(old); }
    std::uint32_t refused(std::uint32_t old) const { return refusedPacket().writtenOver(old); }
    std::uint32_t watching(std::uint32_t old) const { return watchedConnection().writtenOver(old); }
    // A connection's mark after the settling flip, as the kernel computes it.
    std::uint32_t settled(std::uint32_t connectionMark) const { return connectionMark ^ settleFlip(); }
    // Each reading of a mark, said once: the ruleset writes its rules from
    // these patterns (RulesetScript) and the readings below test marks with
    // the same ones.
    //
    // A connection's: decided (its packets skip the queue) only when a
    // decision bit is set and the sign is clear, both of these;
    std::array<MarkPattern, 2> decidedConnection() const {
        return {MarkPattern{0, decisionBits(), true}, MarkPattern{0, answered_}};
    }
    // rejected when "dropped" is set under the decision bits, sign or not;
    MarkPattern droppedConnection() const { return {dropped_, decisionBits()}; }
    // its server's answers copied to the filter while it is "watching".
    MarkPattern watchedConnection() const { return {watchingValue(), mask_}; }
    // A watched connection's answer on its way in: it came in through the
    // interface its source address is routed through (the ruleset's
    // reverse-path check, before address translation), so no host on
    // another side of this machine made it up. Only such a copy is taken.
    // A value no connection's mark holds without "allowed" or "dropped",
    // so that a rule restoring the connection's mark to the packet never
    // passes for it.
    MarkPattern answerOnItsRoute() const { return {answered_, mask_}; }
    // A packet's, on its way into the queue (the ruleset writes the signs):
    // connection tracking has seen both directions of its connection;
    MarkPattern answeredPacket() const { return {answered_, mask_}; }
    // connection tracking has no connection for it;
    MarkPattern untrackedPacket() const { return {untrackedValue(), mask_}; }
    // none of our bits (how every packet starts in the ruleset, and the
    // connection of a SYN).
    MarkPattern clearedPacket() const { return {0, mask_}; }
    // A packet's, on its way out of the queue: judged "allowed", "dropped",
    // "refused", or either decision (only those are saved to its
    // connection).
    MarkPattern allowedPacket() const { return {allowed_, mask_}; }
    MarkPattern droppedPacket() const { return {dropped_, mask_}; }
    MarkPattern refusedPacket() const { return {refusedValue(), mask_}; }
    MarkPattern decidedPacket() const { return {0, decisionBits(), true}; }

    bool skipsQueue(std::uint32_t connectionMark) const {
        const auto tests = decidedConnection();
        return tests[0].matches(connectionMark) && tests[1].matches(connectionMark);
    }
    bool rejectsConnection(std::uint32_t connectionMark) const {
        return droppedConnection().matches(connectionMark);
    }
    // Whether the ruleset copies the server's answers of a connection with
    // this mark to the filter.
    bool watched(std::uint32_t connectionMark) const { return watchedConnection().matches(connectionMark); }
    // Not decided yet: our bits cleared, so that a program's own mark can
    // never pass for a decision.
    std::uint32_t undecided(std::uint32_t old) const { return clearedPacket().writtenOver(old); }

    // Whether a queued packet's mark says that connection tracking has seen
    // both directions of its connection (see above): for a connection this
    // machine routes, no proof that a real server answered.
    bool serverAnswered(std::uint32_t queuedMark) const { return answeredPacket().matches(queuedMark); }
    // Whether a queued packet's mark says that connection tracking has no
    // connection for it (see above).
    bool untracked(std::uint32_t queuedMark) const { return untrackedPacket().matches(queuedMark); }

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
