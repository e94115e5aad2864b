#pragma once
// Where a tracked flow's reading stands (TrackedFlow, FlowTable), as one
// state instead of a flag for each thing that can happen to it. Each state
// but the last comes twice: as read, and "read otherwise" (its bytes were
// not read as its server reads them: urgent data, two copies that differ,
// no room to keep them while nothing was blocked). A flow read otherwise
// never names a host surely again and any block drops it; its reading goes
// on only so that it ends when an allowed flow would. Transitions:
//
//   firstRequest ──readOnTlsHello──> afterFirstHello
//   firstRequest ──readOn──────────> afterRequest
//   firstRequest, afterFirstHello, afterRequest ──awaitAnswer──> awaitingAnswer
//                                  (allowed by its reading: the answer that
//                                   acknowledges what was judged lets it
//                                   through)
//   afterFirstHello ──readOn*──> afterRequest
//   afterFirstHello ──watch────> watching             (let through with the
//                                                      "watching" mark, once)
//   watching ──readOn*──> watching                    (its ServerHello may
//                                                      still settle it)
//   watching ──awaitAnswer──> awaitingAnswer          (its reading allowed it:
//                                                      only the answer lets
//                                                      it through now)
//   watching ──answerSettledNothing──> afterRequest
//   awaitingAnswer ──readOn*, answerSettledNothing──> awaitingAnswer
//   afterRequest ──readOn*──> afterRequest
//   each of them ──readOtherwise──> its "read otherwise" twin
//                 (afterFirstHello's is afterRequestReadOtherwise)
//   the twins move as the states they stand for, and stay read otherwise
//   any but droppedWaiting ──dropWaits──> droppedWaiting
//
// readOn*: readOn or readOnTlsHello, the reading moved past a hello or a
// request, and what follows is read as what follows one. dropWaits:
// dropped, its deciding segment held while its program is looked up; the
// end of every reading. Any other event in a state changes nothing. Pure.

#include <cstdint>
#include <string_view>

namespace kestrand {

class FlowState {
public:
    enum class Stage : std::uint8_t {
        // Reading its first request from its first byte.
        firstRequest,
        // Past its first bytes, a whole TLS hello: a second hello may follow a
        // retry request, and its server's answer may be watched.
        afterFirstHello,
        // Let through with the "watching" mark: its server's ServerHello
        // settles it, while its client's next flight is still read.
        watching,
        // Allowed by its reading: only an answer that acknowledges what was
        // judged (or a ServerHello to its hello) lets it through, and its
        // client's bytes are only held to what was judged.
        awaitingAnswer,
        // Past a hello or a request: reading what follows one.
        afterRequest,
        // The same, read otherwise than its server reads it.
        firstRequestReadOtherwise,
        watchingReadOtherwise,
        awaitingAnswerReadOtherwise,
        afterRequestReadOtherwise,
        // Dropped, waiting for its program to be named.
        droppedWaiting,
    };
    using enum Stage;
    enum class Event : std::uint8_t {
        readOnTlsHello,
        readOn,
        watch,
        awaitAnswer,
        answerSettledNothing,
        readOtherwise,
        dropWaits,
    };

    FlowState() = default;
    FlowState(Stage stage) : stage_(stage) {}

    Stage stage() const { return stage_; }
    bool operator==(Stage stage) const { return stage_ == stage; }
    // Moves on by the table above.
    void on(Event event) { stage_ = after(stage_, event); }
    // Whether the next reading reads what follows a hello or a request.
    bool movedOn() const { return stage_ != firstRequest && stage_ != firstRequestReadOtherwise; }
    bool readOtherwise() const;
    // Whether its server's answer may still be watched.
    bool watchesAnswer() const;
    bool awaitsAnswer() const { return stage_ == awaitingAnswer || stage_ == awaitingAnswerReadOtherwise; }

    // The stage after `event`; `stage` itself when the event has no place
    // there (see above).
    static Stage after(Stage stage, Event event);
    static std::string_view name(Stage stage);

private:
    Stage stage_ = firstRequest;
};

}  // namespace kestrand
