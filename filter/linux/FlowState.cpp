/*
 * Computes the next stage of a flow's reading from the current stage and one event, with no side
 * effects. after() lets nothing leave the dropped stage, then sends a stage as read straight to
 * afterAsRead(), which holds the transitions. A stage read otherwise is mapped to its plain stage
 * by asRead(), moved there, and mapped back by readOtherwiseTwin(), so both halves follow one
 * table. A new stage has to be placed in both mappings, the queries and name() by hand.
 */
#include "filter/linux/FlowState.h"

namespace kestrand {

namespace {

using S = FlowState::Stage;
using E = FlowState::Event;

// The state a "read otherwise" twin stands for, and back.
S asRead(S state) {
    switch (state) {
    case S::firstRequestReadOtherwise:
        return S::firstRequest;
    case S::watchingReadOtherwise:
        return S::watching;
    case S::awaitingAnswerReadOtherwise:
        return S::awaitingAnswer;
    case S::afterRequestReadOtherwise:
        return S::afterRequest;
    default:
        return state;
    }
}

S readOtherwiseTwin(S state) {
    switch (state) {
    case S::firstRequest:
        return S::firstRequestReadOtherwise;
    // Two stages share this twin, so asRead() can't bring back afterFirstHello: once read
    // otherwise, a flow past its first hello counts as afterRequest, where watch changes nothing.
    case S::afterFirstHello:
    case S::afterRequest:
        return S::afterRequestReadOtherwise;
    case S::watching:
        return S::watchingReadOtherwise;
    case S::awaitingAnswer:
        return S::awaitingAnswerReadOtherwise;
    // Twins map to themselves, which after() relies on when readOtherwise reaches a flow that is
    // already one.
    default:
        return state;
    }
}

// The transitions of the states as read.
S afterAsRead(S state, E event) {
    switch (event) {
    case E::readOnTlsHello:
    case E::readOn:
        // Only the first step tells a hello from another request; from afterFirstHello both events
        // lead to afterRequest.
        if (state == S::firstRequest)
            return event == E::readOnTlsHello ? S::afterFirstHello : S::afterRequest;
        if (state == S::afterFirstHello) return S::afterRequest;
        return state;
    case E::watch:
        return state == S::afterFirstHello ? S::watching : state;
    case E::awaitAnswer:
        return state == S::firstRequest || state == S::afterFirstHello || state == S::watching ||
                       state == S::afterRequest
                   ? S::awaitingAnswer
                   : state;
    // Leaves awaitingAnswer alone, since that flow still needs its acknowledgement.
    case E::answerSettledNothing:
        return state == S::watching ? S::afterRequest : state;
    case E::readOtherwise:
        return readOtherwiseTwin(state);
    case E::dropWaits:
        return S::droppedWaiting;
    }
    return state;
}

}  // namespace

FlowState::Stage FlowState::after(Stage state, Event event) {
    if (state == S::droppedWaiting) return state;  // decided: nothing else happens to it
    if (!FlowState(state).readOtherwise()) return afterAsRead(state, event);
    // A twin moves as the state it stands for, and stays read otherwise;
    // only a first request can be watched at once, which a flow read
    // otherwise never is.
    if (event == E::awaitAnswer && state == S::firstRequestReadOtherwise) return state;
    // For example, firstRequestReadOtherwise on readOnTlsHello becomes firstRequest, then
    // afterFirstHello, and ends as afterRequestReadOtherwise.
    const S next = afterAsRead(asRead(state), event);
    return next == S::droppedWaiting ? next : readOtherwiseTwin(next);
}

bool FlowState::readOtherwise() const {
    return stage_ == S::firstRequestReadOtherwise || stage_ == S::watchingReadOtherwise ||
           stage_ == S::awaitingAnswerReadOtherwise || stage_ == S::afterRequestReadOtherwise;
}

// Includes the stages awaiting an acknowledgement, so a caller that must tell the two apart asks
// awaitsAnswer().
bool FlowState::watchesAnswer() const {
    return stage_ == S::watching || stage_ == S::watchingReadOtherwise || awaitsAnswer();
}

std::string_view FlowState::name(Stage state) {
    switch (state) {
    case S::firstRequest:
        return "firstRequest";
    case S::afterFirstHello:
        return "afterFirstHello";
    case S::watching:
        return "watching";
    case S::awaitingAnswer:
        return "awaitingAnswer";
    case S::afterRequest:
        return "afterRequest";
    case S::firstRequestReadOtherwise:
        return "firstRequestReadOtherwise";
    case S::watchingReadOtherwise:
        return "watchingReadOtherwise";
    case S::awaitingAnswerReadOtherwise:
        return "awaitingAnswerReadOtherwise";
    case S::afterRequestReadOtherwise:
        return "afterRequestReadOtherwise";
    case S::droppedWaiting:
        return "droppedWaiting";
    }
    // Reached only by a value outside the enumerators.
    return "?";
}

}  // namespace kestrand
