/*
 * Pins down the flow state machine as a table: ten states, each with the state that seven events
 * lead to. FlowState::after is a plain function of state and event, so each cell is checked on its
 * own, with no flow, packet or earlier event behind it. The table shows two one-way doors: a state
 * read otherwise never returns to a plain one, and droppedWaiting is never left. A second test
 * then checks the yes-or-no questions asked of a state, with the expected answers worked out from
 * the stage alone.
 */
#include "filter/linux/FlowState.h"

#include <gtest/gtest.h>

#include <array>
#include <ostream>

namespace kestrand {
namespace {

using S = FlowState::Stage;
using E = FlowState::Event;

// The position here is the column in each row below, so a reordered or inserted event means
// changing all rows alike. A row with too few entries still compiles: its last columns are filled
// with the zero value of Stage.
constexpr std::array events{E::readOnTlsHello, E::readOn, E::watch, E::awaitAnswer, E::answerSettledNothing,
                            E::readOtherwise, E::dropWaits};

// One state and where each event (in the order of `events`) takes it.
struct Row {
    S from;
    // Read by index: in the row from afterFirstHello, column 2 is watching, so the event watch
    // (events[2]) must lead there, while the same column from firstRequest stays at firstRequest.
    std::array<S, events.size()> to;
};

// The instances are only numbered, so this output is what tells in a listing or failure which
// state a row starts from.
std::ostream& operator<<(std::ostream& os, const Row& row) { return os << FlowState::name(row.from); }

class FlowStateTransitions : public testing::TestWithParam<Row> {};

// Compares names rather than enumerators so that a failure is readable; this relies on each stage
// having a name of its own.
TEST_P(FlowStateTransitions, GoWhereTheTableSays) {
    const auto& row = GetParam();
    for (std::size_t i = 0; i < events.size(); ++i)
        EXPECT_EQ(FlowState::name(FlowState::after(row.from, events[i])), FlowState::name(row.to[i]))
            << "event " << i;
}

// Every state against every event: a hello is watched once, straight
// after the first one; any reading that allows may await its answer, but
// a first request read otherwise never (it is dropped or let on unwatched);
// bytes read otherwise stay so; a waiting drop ends every reading.
//                     readOnTlsHello  readOn  watch  awaitAnswer  answerSettledNothing  readOtherwise  dropWaits
INSTANTIATE_TEST_SUITE_P(
    FlowState, FlowStateTransitions,
    testing::Values(
        Row{S::firstRequest,
            {S::afterFirstHello, S::afterRequest, S::firstRequest, S::awaitingAnswer, S::firstRequest,
             S::firstRequestReadOtherwise, S::droppedWaiting}},
        Row{S::afterFirstHello,
            {S::afterRequest, S::afterRequest, S::watching, S::awaitingAnswer, S::afterFirstHello,
             S::afterRequestReadOtherwise, S::droppedWaiting}},
        Row{S::watching,
            {S::watching, S::watching, S::watching, S::awaitingAnswer, S::afterRequest, S::watchingReadOtherwise,
             S::droppedWaiting}},
        Row{S::awaitingAnswer,
            {S::awaitingAnswer, S::awaitingAnswer, S::awaitingAnswer, S::awaitingAnswer, S::awaitingAnswer,
             S::awaitingAnswerReadOtherwise, S::droppedWaiting}},
        Row{S::afterRequest,
            {S::afterRequest, S::afterRequest, S::afterRequest, S::awaitingAnswer, S::afterRequest,
             S::afterRequestReadOtherwise, S::droppedWaiting}},
        Row{S::firstRequestReadOtherwise,
            {S::afterRequestReadOtherwise, S::afterRequestReadOtherwise, S::firstRequestReadOtherwise,
             S::firstRequestReadOtherwise, S::firstRequestReadOtherwise, S::firstRequestReadOtherwise,
             S::droppedWaiting}},
        Row{S::watchingReadOtherwise,
            {S::watchingReadOtherwise, S::watchingReadOtherwise, S::watchingReadOtherwise,
             S::awaitingAnswerReadOtherwise, S::afterRequestReadOtherwise, S::watchingReadOtherwise,
             S::droppedWaiting}},
        Row{S::awaitingAnswerReadOtherwise,
            {S::awaitingAnswerReadOtherwise, S::awaitingAnswerReadOtherwise, S::awaitingAnswerReadOtherwise,
             S::awaitingAnswerReadOtherwise, S::awaitingAnswerReadOtherwise, S::awaitingAnswerReadOtherwise,
             S::droppedWaiting}},
        Row{S::afterRequestReadOtherwise,
            {S::afterRequestReadOtherwise, S::afterRequestReadOtherwise, S::afterRequestReadOtherwise,
             S::awaitingAnswerReadOtherwise, S::afterRequestReadOtherwise, S::afterRequestReadOtherwise,
             S::droppedWaiting}},
        Row{S::droppedWaiting,
            {S::droppedWaiting, S::droppedWaiting, S::droppedWaiting, S::droppedWaiting, S::droppedWaiting,
             S::droppedWaiting, S::droppedWaiting}}));

// What the readers and the table ask of a state.
TEST(FlowState, OnlyAFirstRequestIsReadAsOneAndOnlyTheTwinsAreReadOtherwise) {
    for (S state : {S::firstRequest, S::afterFirstHello, S::watching, S::awaitingAnswer, S::afterRequest,
                    S::firstRequestReadOtherwise, S::watchingReadOtherwise, S::awaitingAnswerReadOtherwise,
                    S::afterRequestReadOtherwise}) {
        const bool first = state == S::firstRequest || state == S::firstRequestReadOtherwise;
        EXPECT_EQ(FlowState(state).movedOn(), !first) << FlowState::name(state);
        // Five plain stages have only four twins: afterFirstHello, once read otherwise, becomes
        // afterRequestReadOtherwise, from which watch leads nowhere.
        const bool otherwise = state == S::firstRequestReadOtherwise || state == S::watchingReadOtherwise ||
                               state == S::awaitingAnswerReadOtherwise || state == S::afterRequestReadOtherwise;
        EXPECT_EQ(FlowState(state).readOtherwise(), otherwise) << FlowState::name(state);
        const bool awaits = state == S::awaitingAnswer || state == S::awaitingAnswerReadOtherwise;
        EXPECT_EQ(FlowState(state).awaitsAnswer(), awaits) << FlowState::name(state);
        // Awaiting implies watching, but not the reverse: watching itself answers false to
        // awaitsAnswer and true to watchesAnswer, and afterFirstHello answers false to both.
        const bool watches = awaits || state == S::watching || state == S::watchingReadOtherwise;
        EXPECT_EQ(FlowState(state).watchesAnswer(), watches) << FlowState::name(state);
    }
}

}  // namespace
}  // namespace kestrand
