#pragma once
// One TCP flow whose first bytes are being read (FlowTable): what it kept
// so far and what its reading has found. Plain data; TrackedFlows holds them.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "filter/ClockReading.h"
#include "filter/ReadingProgress.h"
#include "filter/linux/AnswerWatch.h"
#include "filter/linux/FlowState.h"
#include "filter/linux/FlowOwner.h"
#include "filter/linux/JudgedBytes.h"
#include "filter/linux/QueuedFlow.h"
#include "filter/linux/ServerReset.h"
#include "filter/linux/TcpReassembly.h"

namespace kestrand {

struct TrackedFlow {
    // A queued packet held back with the flow's decision.
    struct Held {
        std::uint32_t id;
        std::uint32_t mark;
    };

    std::shared_ptr<QueuedFlow> flow;
    // Whom it counts against when the table is full.
    FlowOwner owner;
    // The sequence number of the flow's first byte.
    std::uint32_t firstSequence = 0;
    std::optional<TcpReassembly> reassembly;
    // Bytes a SYN carried that no later segment has sent again: the
    // server may have thrown them away.
    std::size_t unconfirmedSynBytes = 0;
    // Where its reading stands (FlowState says how it moves on).
    FlowState state;
    // Only the deciding segment of a drop and what follows it, while
    // the drop waits for its source.
    std::vector<Held> held;
    MonotonicTime lastSeen;
    // In droppedWaiting: how long it waits for the source lookup.
    MonotonicTime dropDeadline{};
    // What closes the server's end once the drop goes out.
    std::optional<ServerReset> serverReset;
    // Bytes to let go unread before the next reading starts: the rest
    // of a request judged already, its body.
    std::uint64_t unreadAhead = 0;
    // The reading said it can decide nothing before this many bytes from
    // its first byte have come (its needMore): it is not read again until
    // then, so that a reading is not done over for every small segment.
    std::size_t readAgainAt = 0;
    // Where that reading stopped, for the next one to go on from.
    ReadingProgress progress;
    // The host its readings announced so far (empty: several).
    std::optional<std::string> announced;
    // The server's answer, watched for a ServerHello since the flow was let
    // through with the "watching" mark (FlowMarks): only in the states that
    // watch it (FlowState::watchesAnswer), until it settles nothing.
    std::optional<AnswerWatch> answer;
    // What its readings judged and let go: a copy sent again is held to it.
    JudgedBytes judged;

    bool readOtherwise() const { return state.readOtherwise(); }
    bool movedOn() const { return state.movedOn(); }
    bool droppedWaiting() const { return state == FlowState::droppedWaiting; }
    bool awaitsAnswer() const { return state.awaitsAnswer(); }
    // Moves its state on, and lets the answer's watch go with the states
    // that watch it.
    void change(FlowState::Event event) {
        state.on(event);
        if (!state.watchesAnswer() || event == FlowState::Event::answerSettledNothing) answer.reset();
    }

    // Bytes of it kept in memory.
    std::size_t storedBytes() const {
        return (reassembly ? reassembly->storedBytes() : 0) + progress.storedBytes() + judged.storedBytes();
    }
};

}  // namespace kestrand
